// The page's own undo history: the settings the user went through, oldest first, each with the
// thumbnail of its tree once one was drawn.

export class History {
  constructor({ limit = 200, onChange = () => {} } = {}) {
    this.limit = limit;
    this.onChange = onChange;
    this.entries = [];  // { setting, key, thumbnail }
    this.index = -1;
    // Pictures by setting: a tree is often drawn before the pause that records its setting.
    this.pictures = new Map();
  }

  get current() { return this.entries[this.index] || null; }
  get canUndo() { return this.index > 0; }
  get canRedo() { return this.index < this.entries.length - 1; }

  // Adds `setting` after the current entry, dropping the ones undone; false when it is the
  // current setting already.
  record(setting) {
    const key = JSON.stringify(setting);
    if (this.current && this.current.key === key) return false;
    this.entries.splice(this.index + 1);
    this.entries.push({ setting: structuredClone(setting), key, thumbnail: this.pictures.get(key) || null });
    if (this.entries.length > this.limit) this.entries.splice(0, this.entries.length - this.limit);
    this.index = this.entries.length - 1;
    this.onChange();
    return true;
  }

  // The setting to show after stepping to entry `index`; null when there is none.
  go(index) {
    if (index < 0 || index >= this.entries.length || index === this.index) return null;
    this.index = index;
    this.onChange();
    return structuredClone(this.entries[index].setting);
  }

  undo() { return this.go(this.index - 1); }
  redo() { return this.go(this.index + 1); }

  // Gives the entries of `key` the picture of their tree.
  setThumbnail(key, thumbnail) {
    this.pictures.delete(key);
    this.pictures.set(key, thumbnail);
    if (this.pictures.size > this.limit) this.pictures.delete(this.pictures.keys().next().value);
    let changed = false;
    for (const e of this.entries) if (e.key === key && e.thumbnail !== thumbnail) { e.thumbnail = thumbnail; changed = true; }
    if (changed) this.onChange();
  }

  // The newest `count` entries, each with its index, oldest first.
  recent(count) {
    const from = Math.max(0, this.entries.length - count);
    return this.entries.slice(from).map((e, i) => ({ ...e, index: from + i }));
  }
}
