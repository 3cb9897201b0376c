// The view's wind: a vertex-shader patch that sways the tree by the wind attributes of the
// file (docs/wind.md), with one strength and one clock for every material.

// Shared by every patched material: changing them needs no recompile.
export const windUniforms = {
  uWindStrength: { value: 0 },
  uWindTime: { value: 0 },
};

const DECLARATIONS = /* glsl */ `
attribute vec3 _wind_level_along_phase;
attribute vec3 _wind_pivot;
attribute vec3 _wind_direction;
#ifdef SYLVEK_WIND_LEAF
attribute vec4 _wind_leaf;
#endif
uniform float uWindStrength;
uniform float uWindTime;
`;

// Bends each vertex around its branch's pivot: strength · along² · sin(time + phase), more for
// thinner levels, across the branch toward the wind; roots (level < 0) stay still. Leaves also
// flutter about their own pivot by their flutter weight. At strength 0 nothing moves at all.
const BEND = /* glsl */ `
#include <begin_vertex>
if (uWindStrength > 0.0 && _wind_level_along_phase.x >= 0.0) {
  const vec3 windAxis = vec3(0.8, 0.0, 0.6);
  // An instanced leaf bends in the tree's space, where its branch's pivot is, and the bend is
  // turned back into the leaf's own.
#ifdef USE_INSTANCING
  vec3 windAt = (instanceMatrix * vec4(transformed, 1.0)).xyz;
  vec3 windFrom = windAt;
#else
  vec3 windAt = transformed;
#endif
  float level = _wind_level_along_phase.x;
  float along = _wind_level_along_phase.y;
  float phase = 6.2831853 * _wind_level_along_phase.z;
  float reach = length(windAt - _wind_pivot);
  float amplitude = 0.06 * (1.0 + level);
  float sway = uWindStrength * along * along * amplitude * sin(uWindTime * (1.0 + 0.35 * level) + phase);
  // Across the branch: the wind's axis without its part along the branch.
  vec3 across = windAxis - dot(windAxis, _wind_direction) * _wind_direction;
  windAt += across * (sway * reach);
#ifdef SYLVEK_WIND_LEAF
#ifdef USE_INSTANCING
  vec3 leafPivot = (instanceMatrix * vec4(_wind_leaf.xyz, 1.0)).xyz;
#else
  vec3 leafPivot = _wind_leaf.xyz;
#endif
  float flutter = _wind_leaf.w;
  float leafPhase = dot(leafPivot, vec3(0.137, 0.291, 0.173));
  float leafReach = length(windAt - leafPivot);
  windAt.y += uWindStrength * flutter * 0.25 * leafReach * sin(uWindTime * 5.0 + leafPhase + phase);
#endif
#ifdef USE_INSTANCING
  transformed += inverse(mat3(instanceMatrix)) * (windAt - windFrom);
#else
  transformed = windAt;
#endif
}
`;

// Whether the geometry carries the wind attributes (the loader lowercases their names).
export function hasWind(geometry) {
  return Boolean(geometry.getAttribute('_wind_pivot'));
}

// Patches `material` to sway a geometry with the wind attributes; `leaf` when it has the leaf's.
export function addWind(material, leaf) {
  material.onBeforeCompile = (shader) => {
    Object.assign(shader.uniforms, windUniforms);
    if (leaf) shader.defines = { ...(shader.defines || {}), SYLVEK_WIND_LEAF: '' };
    shader.vertexShader = shader.vertexShader
      .replace('#include <common>', `#include <common>\n${DECLARATIONS}`)
      .replace('#include <begin_vertex>', BEND);
  };
  material.customProgramCacheKey = () => (leaf ? 'sylvek-wind-leaf' : 'sylvek-wind');
}
