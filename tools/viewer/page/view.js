// What part of the image the canvas shows and how: zoom (1 shows the whole
// image, fitted), the image pixel at the canvas's top-left corner, and the
// brightness and contrast the image is drawn with. The view changes only
// what is shown; the library is given the pixels as they are.
export const MAX_ZOOM = 16;

export class View {
  constructor() { this.reset(); }

  reset() {
    this.zoom = 1;
    this.left = 0;  // image pixels, of the canvas's top-left corner
    this.top = 0;
    this.brightness = 100;  // percent, as CSS filters take them
    this.contrast = 100;
  }

  // Keeps the shown part inside an image of `width` x `height`.
  clamp(width, height) {
    this.zoom = Math.min(MAX_ZOOM, Math.max(1, this.zoom));
    this.left = Math.min(width - width / this.zoom, Math.max(0, this.left));
    this.top = Math.min(height - height / this.zoom, Math.max(0, this.top));
  }

  // Zooms by `factor` keeping the image point [x, y] where it is on screen.
  zoomAt(factor, [x, y], width, height) {
    const zoom = Math.min(MAX_ZOOM, Math.max(1, this.zoom * factor));
    this.left = x - (x - this.left) * this.zoom / zoom;
    this.top = y - (y - this.top) * this.zoom / zoom;
    this.zoom = zoom;
    this.clamp(width, height);
  }

  // Moves the shown part by [dx, dy] image pixels.
  pan([dx, dy], width, height) {
    this.left -= dx;
    this.top -= dy;
    this.clamp(width, height);
  }

  // The image point under the canvas point ([0, 1] fractions of its size).
  toImage([fx, fy], width, height) {
    return [this.left + fx * width / this.zoom, this.top + fy * height / this.zoom];
  }

  get filter() {
    return this.brightness === 100 && this.contrast === 100 ? 'none'
      : `brightness(${this.brightness}%) contrast(${this.contrast}%)`;
  }
}
