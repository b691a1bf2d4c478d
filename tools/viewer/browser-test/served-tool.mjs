// What the browser tests share: the browser to drive, and the tool's viewer
// started on a free loopback port.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// Debian's Chromium on PATH, or the one LESION_CHROMIUM names.
export function findChromium() {
  if (process.env.LESION_CHROMIUM) return process.env.LESION_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch { /* next */ }
    }
  }
  throw new Error('no chromium on PATH (install it: bash scripts/setup-debian.sh chromium, or set LESION_CHROMIUM)');
}

// `TOOL serve --port 0 ARGS...`, resolved with its address once it listens.
export function startServer(tool, args = []) {
  const child = spawn(tool, ['serve', '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`the server did not start: ${out}`)), 10000);
    child.on('exit', (code) => reject(new Error(`the server exited with ${code}: ${out}`)));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/http:\/\/[^\s/]+\//);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[0] });
      }
    });
  });
}
