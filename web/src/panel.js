// The parameter panel, laid out from the module's description: its groups in order, each
// parameter's label, unit and range, and the default a build reads when a field is cleared.

import { parameterTooltip } from './tooltips.js';

const DEG = 180 / Math.PI;

// Same arithmetic as the command's preset reader (value * pi / 180), so "42deg" gives the
// same bits in the page as on the command line.
export function fromDegrees(d) { return (d * Math.PI) / 180; }

export function presetValue(p, v) {
  if (typeof v === 'string') {
    const t = v.trim();
    if (t.endsWith('deg') && p && p.unit === 'degrees') {
      const n = Number(t.slice(0, -3));
      if (Number.isFinite(n)) return fromDegrees(n);
    }
    if (p && (p.type === 'float' || p.type === 'int32') && t !== '' && Number.isFinite(Number(t))) return Number(t);
  }
  return v;
}

function displayScale(p) {
  if (p.unit === 'degrees') return DEG;
  if (p.unit === 'percent' && p.type === 'float') return 100;
  return 1;
}

function unitText(p) {
  if (p.unit === 'degrees') return '°';
  if (p.unit === 'percent') return '%';
  if (p.unit === 'length') return 'cm';
  return '';
}

function format(p, v) {
  if (v === null || v === undefined) return '';
  if (typeof v !== 'number') return String(v);
  const shown = v * displayScale(p);
  if (p.type === 'int32') return String(Math.round(shown));
  return String(Number(shown.toFixed(p.unit === 'degrees' ? 2 : 4)));
}

// What a build reads for a cleared field, as the field would show it: a value, or the rule in
// words where the default is no fixed value (the levels: those of the previous build).
function defaultText(p) {
  if (typeof p.default === 'string') return p.default;
  if (p.default === null || p.default === undefined) return '';
  if (p.type === 'bool') return p.default ? 'on' : 'off';
  return withUnit(p, p.default);
}

// A container value as the field shows it, followed by its unit.
function withUnit(p, v) {
  const unit = unitText(p);
  return format(p, v) + (unit === 'cm' ? ' cm' : unit);
}

// The same in the short space of a cleared number field, beside its unit.
function defaultPlaceholder(p) {
  if (typeof p.default === 'string') return 'previous';
  if (typeof p.default === 'number') return format(p, p.default);
  return 'default';
}

// The description's ranges are hard limits, often far wider than anyone drags (a length may
// go to 100000); the slider covers a useful span and the number field the whole range.
function sliderRange(p) {
  const s = displayScale(p);
  let lo = p.min * s, hi = p.max * s;
  const initial = typeof p.initial === 'number' ? p.initial * s : 0;
  if (p.type === 'int32' && hi - lo > 100) hi = Math.min(hi, Math.max(lo + 10, 40, Math.abs(initial) * 2));
  if (p.unit === 'length' && hi - lo > 1000) {
    const span = Math.max(Math.abs(initial) * 3, 100);
    if (lo < 0) { lo = Math.max(lo, -span); hi = Math.min(hi, span); } else hi = Math.min(hi, lo + span);
  }
  let step = 1;
  if (p.type === 'float') step = p.unit === 'degrees' ? 0.5 : niceStep((hi - lo) / 200);
  return { lo, hi, step };
}

function niceStep(x) {
  const e = Math.pow(10, Math.floor(Math.log10(x)));
  const m = x / e;
  return (m < 2 ? 1 : m < 5 ? 2 : 5) * e;
}

function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('data-') || k === 'title' || k === 'for' || k === 'aria-label') e.setAttribute(k, v);
    else e[k] = v;
  }
  for (const c of children) if (c) e.append(c);
  return e;
}

export class Panel {
  constructor(container, schema, onChange) {
    this.container = container;
    this.schema = schema;
    this.onChange = onChange;
    this.params = schema.parameters;
    this.byIdentifier = new Map(this.params.map((p) => [p.identifier, p]));
    this.values = new Map();
    this.rows = new Map();
    this.extra = {};  // identifiers a loaded preset names that the module does not know
    this.build();
    this.reset();
  }

  build() {
    this.container.textContent = '';
    const groups = this.schema.groups.length ? this.schema.groups : [...new Set(this.params.map((p) => p.group))].map((name) => ({ name, label: name }));
    for (const g of groups) {
      const members = this.params.filter((p) => p.group === g.name);
      const details = el('details', { class: 'group', open: true, 'data-group': g.name });
      const rows = el('div', { class: 'rows' });
      details.append(el('summary', { text: g.label || g.name }), rows);
      for (const p of members) rows.append(this.row(p));
      this.container.append(details);
    }
  }

  row(p) {
    const fallback = p.readOnly ? '' : defaultText(p);
    const title = parameterTooltip(p, (v) => withUnit(p, v), fallback);
    const row = el('div', { class: `row param ${p.type}`, 'data-id': String(p.id), 'data-identifier': p.identifier, title });
    const label = el('span', { class: 'label', text: p.label || p.identifier });
    row.append(label);
    const r = { p, row };
    if (p.readOnly) {
      row.classList.add('info');
      r.value = el('span', { class: 'value', text: '—' });
      row.append(r.value);
    } else if (p.type === 'bool') {
      r.input = el('input', { type: 'checkbox', 'aria-label': p.label });
      r.input.addEventListener('change', () => this.set(p, r.input.checked));
      r.reset = this.resetButton(p);
      row.append(el('div', { class: 'control' }, el('label', { class: 'switch' }, r.input, el('span', { class: 'knob' })), r.reset));
    } else if (p.type === 'float' || p.type === 'int32') {
      const range = sliderRange(p);
      r.range = range;
      r.slider = el('input', { type: 'range', min: range.lo, max: range.hi, step: range.step, 'aria-label': p.label });
      r.num = el('input', { type: 'number', class: 'num', step: 'any', placeholder: defaultPlaceholder(p), 'aria-label': `${p.label} value` });
      r.slider.addEventListener('input', () => {
        const shown = Number(r.slider.value);
        this.set(p, p.type === 'int32' ? Math.round(shown) : this.toValue(p, shown), { keepSlider: true });
      });
      r.num.addEventListener('input', () => {
        if (r.num.value.trim() === '') return;
        const shown = Number(r.num.value);
        if (!Number.isFinite(shown)) return;
        this.set(p, p.type === 'int32' && Number.isInteger(shown) ? shown : this.toValue(p, shown), { keepNumber: true });
      });
      r.num.addEventListener('change', () => {
        if (r.num.value.trim() === '') this.set(p, null);
        else this.show(p);
      });
      r.reset = this.resetButton(p);
      row.append(el('div', { class: 'control' }, r.slider, el('div', { class: 'numbox' }, r.num, el('span', { class: 'unit', text: unitText(p) })), r.reset));
    } else {
      r.input = el('input', { type: 'text', class: 'num' });
      r.input.addEventListener('change', () => this.set(p, r.input.value));
      row.append(el('div', { class: 'control' }, r.input));
    }
    this.rows.set(p.identifier, r);
    return row;
  }

  resetButton(p) {
    const b = el('button', { type: 'button', class: 'reset', text: '↺', title: 'Back to the initial value' });
    b.addEventListener('click', () => this.set(p, p.initial ?? null));
    return b;
  }

  toValue(p, shown) {
    if (p.unit === 'degrees') return fromDegrees(shown);
    return shown / displayScale(p);
  }

  set(p, v, how = {}) {
    this.values.set(p.identifier, v);
    this.show(p, how);
    this.onChange(p);
  }

  show(p, how = {}) {
    const r = this.rows.get(p.identifier);
    if (!r || p.readOnly) return;
    const v = this.values.get(p.identifier);
    r.row.classList.toggle('unset', v === null || v === undefined);
    r.row.classList.toggle('modified', v !== (p.initial ?? null));
    r.row.classList.remove('invalid');
    if (r.input && p.type === 'bool') r.input.checked = v === null || v === undefined ? false : Boolean(v);
    else if (r.input) r.input.value = v ?? '';
    if (r.slider) {
      if (!how.keepNumber || document.activeElement !== r.num) r.num.value = format(p, v);
      if (!how.keepSlider) {
        const shown = typeof v === 'number' ? v * displayScale(p) : (r.range.lo <= 0 && r.range.hi >= 0 ? 0 : r.range.lo);
        // A typed value past the slider's span widens it, within the hard range.
        if (shown > Number(r.slider.max)) r.slider.max = Math.min(shown, p.max * displayScale(p));
        if (shown < Number(r.slider.min)) r.slider.min = Math.max(shown, p.min * displayScale(p));
        r.slider.value = String(shown);
      }
      const lo = Number(r.slider.min), hi = Number(r.slider.max);
      const fill = hi > lo ? ((Number(r.slider.value) - lo) / (hi - lo)) * 100 : 0;
      r.slider.style.setProperty('--fill', `${Math.max(0, Math.min(100, fill))}%`);
    }
  }

  // Back to a new generator object's values, then the preset's on top.
  reset(parameters = {}) {
    this.extra = {};
    for (const p of this.params) if (!p.readOnly) this.values.set(p.identifier, p.initial ?? null);
    for (const [k, v] of Object.entries(parameters || {})) {
      const p = this.byIdentifier.get(k);
      if (!p) { this.extra[k] = v; continue; }
      if (p.readOnly) continue;
      this.values.set(k, presetValue(p, v));
    }
    for (const p of this.params) this.show(p);
  }

  // The setting as preset parameters: every value the user sees; an id left unwritten stays
  // out, and one the user cleared is sent as null (removed, so the build uses its default).
  parameters() {
    const out = {};
    for (const p of this.params) {
      if (p.readOnly) continue;
      const v = this.values.get(p.identifier);
      if (v === null || v === undefined) { if (p.initial !== null && p.initial !== undefined) out[p.identifier] = null; continue; }
      out[p.identifier] = v;
    }
    return { ...out, ...this.extra };
  }

  value(identifier) { return this.values.get(identifier); }

  setByIdentifier(identifier, v) {
    const p = this.byIdentifier.get(identifier);
    if (p) this.set(p, v);
  }

  // The module's enabling query answers for the whole module, from its last build: a field
  // greys out (or back) when a build answers, not the moment another field changes.
  applyEnabled(enabled) {
    if (!enabled) return;
    for (const r of this.rows.values()) {
      if (r.p.readOnly) continue;
      const on = enabled[r.p.id] ?? enabled[String(r.p.id)] ?? true;
      r.row.classList.toggle('disabled', !on);
      for (const input of [r.input, r.slider, r.num, r.reset]) if (input) input.disabled = !on;
    }
  }

  applyInfo(stats, version) {
    const vec = (a) => (Array.isArray(a) ? a.map((x) => Number(x).toFixed(1)).join(', ') : '—');
    const set = (identifier, text) => { const r = this.rows.get(identifier); if (r && r.value) r.value.textContent = text; };
    if (version) set('INFO_VERSION', version);
    if (stats && stats.bounds) {
      set('BOUNDS_MIN', vec(stats.bounds.min));
      set('BOUNDS_MAX', vec(stats.bounds.max));
    }
  }

  // Marks the fields a refusal names, so the user sees where to look.
  markInvalid(reason) {
    for (const r of this.rows.values()) {
      const named = reason && new RegExp(`\\b${r.p.identifier}\\b`).test(reason);
      r.row.classList.toggle('invalid', Boolean(named));
    }
  }
}
