// What each parameter does, in one sentence, keyed by identifier: the module's resources carry
// labels only, so the sentences live here, and the range and default come from the description.

export const PARAMETER_HELP = {
  INFO_VERSION: 'The version of the generator that built this tree.',
  BRANCH_LEVELS: 'How many times branches split off branches, counting the trunk as the first level.',
  BRANCH_MAX_DEPTH: 'The deepest level a branch may reach when the depth is limited.',
  BRANCH_CHILDREN: 'How many child branches grow from each branch.',
  BRANCH_TILT: 'The angle between a child branch and its parent.',
  BRANCH_TWIST: 'How far each child turns around its parent from the one before.',
  BRANCH_LENGTH_RATIO: 'The length of a child branch as a share of its parent\'s.',
  BRANCH_CHILD_SCALE: 'The thickness of a child branch as a share of its parent\'s.',
  BRANCH_LENGTH: 'The length of the trunk.',
  BRANCH_RADIUS: 'The radius of the trunk at its base.',
  BRANCH_MIN_RADIUS: 'The thinnest a branch gets; thinner ones are drawn at this radius.',
  BRANCH_SIDES: 'How many sides the trunk\'s cross-section has; branches use fewer as they thin.',
  BRANCH_SEGMENTS: 'How many segments each level of branches is cut into along its length.',
  BRANCH_BEND_X: 'How much each segment of a branch bends about the X axis.',
  BRANCH_BEND_Z: 'How much each segment of a branch bends about the Z axis.',
  BRANCH_WOBBLE: 'How much the branches waver at random along their length.',
  BRANCH_GRAVITY: 'How strongly branches droop (positive) or rise (negative) with their length.',
  BRANCH_LIMIT_DEPTH: 'Whether branching stops at the maximum depth and the bare levels apply.',
  BRANCH_PARAM_1019: 'Reserved by the module; it changes nothing in the tree.',
  BRANCH_BARE_LEVELS: 'How many levels of segments at the foot of the trunk grow no branches when the depth is limited.',
  LEAF_RATIO: 'The share of leaves that take the first leaf mesh; the rest take the second.',
  LEAF_ALIGN: 'How much the leaves turn to face up instead of following their branch.',
  LEAF_ROLL: 'How far each leaf rolls about its own axis.',
  LEAF_PITCH: 'How far each leaf tips up or down from its branch.',
  LEAF_SEGMENTS: 'How many segments below a branch\'s tip carry leaves too: 0 the tip only, -1 none.',
  LEAF_SPIN: 'How far the leaves turn around the branch from one segment to the next.',
  LEAF_SCALE_GRADIENT: 'How much the leaves\' size changes along a branch, its sign picking which end is smaller.',
  LEAF_COUNT: 'How many leaves grow on each leafy segment.',
  OUTPUT_MESH: 'Whether the branch mesh is made.',
  OUTPUT_LEAVES: 'Whether the leaves are made.',
  BOUNDS_MIN: 'The lowest corner of the box around the last tree built.',
  BOUNDS_MAX: 'The highest corner of the box around the last tree built.',
  ROOT_ENABLE: 'Whether the tree grows roots below its trunk.',
  ROOT_LENGTH: 'The length of the first roots.',
  ROOT_RADIUS: 'The radius of the first roots at the trunk.',
  ROOT_LEVELS: 'How many times roots split off roots.',
  ROOT_CHILDREN: 'How many child roots grow from each root.',
  ROOT_TILT: 'The angle between a child root and its parent.',
  ROOT_TWIST: 'How far each child root turns around its parent from the one before.',
  ROOT_LENGTH_RATIO: 'The length of a child root as a share of its parent\'s.',
  ROOT_CHILD_SCALE: 'The thickness of a child root as a share of its parent\'s.',
  ROOT_FIRST_TILT: 'The angle between the first roots and the trunk.',
  ROOT_SEGMENTS: 'How many segments each level of roots is cut into along its length.',
  ROOT_BEND_X: 'How much each segment of a root bends about the X axis.',
  ROOT_BEND_Z: 'How much each segment of a root bends about the Z axis.',
  ROOT_GRAVITY: 'How strongly the roots dive down with their length.',
  ROOT_WOBBLE: 'How much the roots waver at random along their length.',
  ROOT_BARE_LEVELS: 'How many levels of segments at the start of the first root grow no roots when the depth is limited.',
  ROOT_MAX_DEPTH: 'The deepest level a root may reach when the depth is limited.',
  ROOT_MIN_RADIUS: 'The thinnest a root gets; thinner ones are drawn at this radius.',
  ROOT_LIMIT_DEPTH: 'Whether root branching stops at the maximum depth and the bare levels apply.',
  ROOT_OFFSET: 'How far the roots are moved up or down from the foot of the trunk.',
  BRANCH_LENGTH_VARIATION: 'How much branch lengths differ at random from the ratio.',
  BRANCH_TILT_VARIATION: 'How much branch tilts differ at random from the set tilt.',
  BRANCH_TWIST_VARIATION: 'How much branch twists differ at random from the set twist.',
  BRANCH_SKIP: 'The chance that a branch is left out.',
  LEAF_ROLL_VARIATION: 'How much leaf rolls differ at random from the set roll.',
  LEAF_PITCH_VARIATION: 'How much leaf pitches differ at random from the set pitch.',
  LEAF_SKIP: 'The chance that a leaf is left out.',
  LEAF_SPIN_VARIATION: 'How much the leaves\' spin differs at random from the set spin.',
  ROOT_LENGTH_VARIATION: 'How much root lengths differ at random from the ratio.',
  ROOT_TILT_VARIATION: 'How much root tilts differ at random from the set tilt.',
  ROOT_TWIST_VARIATION: 'How much root twists differ at random from the set twist.',
  ROOT_SKIP: 'The chance that a root is left out.',
  VARIATION_SEED: 'The seed of the random variation: another seed grows another tree of the same kind.',
};

// The range as the field shows it, or empty when the description gives none.
function rangeText(p, shown) {
  if (typeof p.min !== 'number' || typeof p.max !== 'number') return '';
  return `Range: ${shown(p.min)} to ${shown(p.max)}.`;
}

// The tooltip of a parameter's row: what it does, its range and the default a cleared field
// reads; `shown` formats a container value as the field shows it, with its unit.
export function parameterTooltip(p, shown, fallback) {
  const lines = [PARAMETER_HELP[p.identifier] || p.label || p.identifier];
  const range = p.readOnly ? '' : rangeText(p, shown);
  if (range) lines.push(range);
  lines.push(fallback ? `${p.identifier} · default when cleared: ${fallback}` : p.identifier);
  return lines.join('\n');
}
