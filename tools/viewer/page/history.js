// Undo and redo over the steps of one image: each step is a snapshot the
// page restores as it was (the rectangle, the outline and its document).
export class History {
  constructor() { this.clear(); }

  // Forgets every step; `first` (if any) becomes the one step there is.
  clear(first) {
    this.steps = first ? [first] : [];
    this.at = this.steps.length - 1;
  }

  // A new step after the current one; the steps that were undone are gone.
  push(step) {
    this.steps.splice(this.at + 1);
    this.steps.push(step);
    this.at = this.steps.length - 1;
    return step;
  }

  get current() { return this.at >= 0 ? this.steps[this.at] : null; }
  get canUndo() { return this.at > 0; }
  get canRedo() { return this.at < this.steps.length - 1; }

  undo() { if (this.canUndo) --this.at; return this.current; }
  redo() { if (this.canRedo) ++this.at; return this.current; }
}
