// The triangles a tree's view draws: every mesh's, each leaf instance counted; the coarse
// copies shown while dragging are not part of the tree.
export function triangleCount(group) {
  let total = 0;
  group.traverse((o) => {
    if (!o.isMesh || !o.geometry || o.userData.sylvekCoarse) return;
    const g = o.geometry;
    const corners = g.index ? g.index.count : g.attributes.position?.count || 0;
    total += o.userData.sylvekTriangles ?? Math.floor(corners / 3) * (o.isInstancedMesh ? o.count : 1);
  });
  return total;
}
