// Editing an outline: the geometry behind the viewer's outline tools, on
// outlines as the library gives them (one closed chain of [x, y] pixels,
// each a neighbour of the next). Pure functions, no drawing.

// The chain through `points` (any [x, y], closed): each point rounded to its
// pixel, the pixels between consecutive points filled in so that each is a
// neighbour (8-connected) of the next, repeats and back-and-forth spurs
// removed. What the server measures is then an outline like the library's.
export function closedChain(points) {
  const rounded = points.map(([x, y]) => [Math.round(x), Math.round(y)]);
  const chain = [];
  const push = (p) => {
    const last = chain[chain.length - 1];
    if (!last || last[0] !== p[0] || last[1] !== p[1]) chain.push(p);
  };
  for (let i = 0; i < rounded.length; ++i) {
    const [x0, y0] = rounded[i], [x1, y1] = rounded[(i + 1) % rounded.length];
    const steps = Math.max(Math.abs(x1 - x0), Math.abs(y1 - y0));
    for (let s = 0; s < steps; ++s)
      push([Math.round(x0 + (x1 - x0) * s / steps), Math.round(y0 + (y1 - y0) * s / steps)]);
    if (steps === 0) push([x0, y0]);
  }
  while (chain.length > 1 && chain[0][0] === chain[chain.length - 1][0] && chain[0][1] === chain[chain.length - 1][1])
    chain.pop();
  // A spur: a point whose neighbours on both sides are the same pixel.
  for (let changed = true; changed && chain.length > 3;) {
    changed = false;
    for (let i = 0; i < chain.length && chain.length > 3; ++i) {
      const before = chain[(i + chain.length - 1) % chain.length], after = chain[(i + 1) % chain.length];
      if (before[0] === after[0] && before[1] === after[1]) {
        chain.splice(i, 1);
        chain.splice(i % chain.length, 1);
        changed = true;
      }
    }
  }
  return chain;
}

// The index of the outline point nearest to `p`, and its distance.
export function nearestPoint(points, [px, py]) {
  let best = -1, distance = Infinity;
  points.forEach(([x, y], i) => {
    const d = Math.hypot(x - px, y - py);
    if (d < distance) best = i, distance = d;
  });
  return { index: best, distance };
}

// How far each point lies from point `index` along the closed outline.
function arcDistances(points, index) {
  const n = points.length;
  const along = new Array(n).fill(0);
  for (let k = 1; k < n; ++k) {
    const [ax, ay] = points[(index + k - 1) % n], [bx, by] = points[(index + k) % n];
    along[k] = along[k - 1] + Math.hypot(bx - ax, by - ay);
  }
  const [lx, ly] = points[(index + n - 1) % n], [fx, fy] = points[index];
  const perimeter = along[n - 1] + Math.hypot(fx - lx, fy - ly);
  const distances = new Array(n);
  for (let k = 0; k < n; ++k) distances[(index + k) % n] = Math.min(along[k], perimeter - along[k]);
  return { distances, perimeter };
}

// The weights with which the points follow point `index` when it is
// dragged: 1 there, falling smoothly to 0 at `radius` along the outline
// ((1 - (d / radius)^2)^2, the falloff of soft-selection editors), so
// that a stretch of the outline bends rather than one point. The radius is
// at most a quarter of the perimeter: the far side stays where it is.
export function dragWeights(points, index, radius) {
  const { distances, perimeter } = arcDistances(points, index);
  const r = Math.max(1, Math.min(radius, perimeter / 4));
  return distances.map((d) => (d < r ? (1 - (d / r) ** 2) ** 2 : 0));
}

// The outline with each point moved by its weight times `delta` ([dx, dy]).
export function dragged(points, weights, [dx, dy]) {
  return points.map(([x, y], i) => [x + weights[i] * dx, y + weights[i] * dy]);
}

// The outline with the stretch between points `from` and `to` replaced by
// `stroke` (drawn from near point `from` to near point `to`). Of the two
// stretches between them the shorter goes: the one the user drew around
// or across.
export function replaceStretch(points, from, to, stroke) {
  const n = points.length;
  const forward = (to - from + n) % n;  // points strictly between, going forward, plus one
  const kept = [];
  if (forward <= n - forward) {
    // The forward stretch goes: keep to .. from (forward), then the stroke.
    for (let k = 0; k <= n - forward; ++k) kept.push(points[(to + k) % n]);
    return closedChain([...kept, ...stroke]);
  }
  // The backward stretch goes: keep from .. to (forward), then the stroke back.
  for (let k = 0; k <= forward; ++k) kept.push(points[(from + k) % n]);
  return closedChain([...kept, ...[...stroke].reverse()]);
}

// The outline as the CSV the server and `segment --outline` read.
export function outlineCsv(points) {
  return ['x,y', ...points.map(([x, y]) => `${x},${y}`)].join('\n') + '\n';
}
