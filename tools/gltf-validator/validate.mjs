// Validates one .glb or .gltf file with the Khronos glTF validator: prints the report and
// exits 1 when it has any error or warning, or an info that an object is unused (everything
// written must be used), 2 when the file cannot be read or validated at all.
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { validateBytes } from 'gltf-validator';

const file = process.argv[2];
if (!file || process.argv.length > 3) {
  console.error('usage: node validate.mjs FILE');
  process.exit(2);
}

// The JSON of a .glb (its first chunk) or .gltf file.
function gltfJson(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const glb = bytes.length >= 20 && view.getUint32(0, true) === 0x46546c67;
  const text = glb ? bytes.subarray(20, 20 + view.getUint32(12, true)) : bytes;
  return JSON.parse(new TextDecoder().decode(text));
}

// The pointers of the accessors EXT_mesh_gpu_instancing uses: the validator does not read
// that extension, so it would call them unused.
function instancingAccessors(gltf) {
  const pointers = new Set();
  for (const node of gltf.nodes ?? []) {
    const attributes = node.extensions?.EXT_mesh_gpu_instancing?.attributes ?? {};
    for (const accessor of Object.values(attributes)) pointers.add(`/accessors/${accessor}`);
  }
  return pointers;
}

// The pointers of the nodes MSFT_lod names as lower levels: they are outside the scene on
// purpose (a reader without the extension shows the first level only), and the validator does
// not read the extension, so it would call them unused.
function levelNodes(gltf) {
  const pointers = new Set();
  for (const node of gltf.nodes ?? []) {
    for (const id of node.extensions?.MSFT_lod?.ids ?? []) pointers.add(`/nodes/${id}`);
  }
  return pointers;
}

try {
  const bytes = new Uint8Array(await readFile(file));
  const report = await validateBytes(bytes, {
    uri: path.basename(file),
    maxIssues: 0,
    writeTimestamp: false,
    // Side files are resolved beside the asset, so a .gltf with its images validates fully.
    externalResourceFunction: (uri) =>
      readFile(path.resolve(path.dirname(file), decodeURIComponent(uri))).then(
        (data) => new Uint8Array(data)),
  });
  console.log(JSON.stringify(report, null, 2));
  const gltf = gltfJson(bytes);
  const used = new Set([...instancingAccessors(gltf), ...levelNodes(gltf)]);
  const unused = report.issues.messages.some(
    (m) => m.code === 'UNUSED_OBJECT' && !used.has(m.pointer));
  // Tangents are left to the reader unless asked for (--tangents), as glTF allows: readers make
  // them from the positions, normals and UVs, so the validator's warning of that is expected.
  const warnings = report.issues.messages.filter(
    (m) => m.severity === 1 && m.code !== 'MESH_PRIMITIVE_GENERATED_TANGENT_SPACE');
  process.exit(report.issues.numErrors > 0 || warnings.length > 0 || unused ? 1 : 0);
} catch (error) {
  console.error(`${file}: ${error}`);
  process.exit(2);
}
