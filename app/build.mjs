// Builds the board app into one folder: node build.mjs OUT
// The TypeScript is checked by its compiler first; esbuild then bundles it.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(process.argv[2] ?? path.join(here, 'dist'));
if (!fs.existsSync(path.join(here, 'node_modules', 'esbuild'))) {
  console.error(`The board app's packages are not installed: run npm ci in ${here}.`);
  process.exit(1);
}
execFileSync(process.execPath, [path.join(here, 'node_modules/typescript/bin/tsc'), '--noEmit', '-p', here], {
  stdio: 'inherit',
});
const esbuild = await import('esbuild');
fs.mkdirSync(out, { recursive: true });
await esbuild.build({
  entryPoints: [path.join(here, 'src/main.tsx')],
  bundle: true,
  minify: true,
  format: 'esm',
  target: ['es2022'],
  outfile: path.join(out, 'app.js'),
  legalComments: 'none',
  logLevel: 'warning',
});
fs.copyFileSync(path.join(here, 'src/style.css'), path.join(out, 'app.css'));
fs.copyFileSync(path.join(here, 'src/index.html'), path.join(out, 'index.html'));
