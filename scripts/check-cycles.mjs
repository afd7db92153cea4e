#!/usr/bin/env node
// Fails when the page app's sources import each other in a circle. Every
// import counts (type-only and lazy ones too: they tie files together for a
// reader as much as for the bundler); tests and test helpers do not.
// Usage: node scripts/check-cycles.mjs [ROOT]
import { readdirSync, readFileSync, statSync, existsSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import ts from 'typescript';

const root = resolve(process.argv[2] ?? '.');
const FOLDERS = ['model', 'net', 'state', 'voice', 'ui'];
const isTest = (p) => /\.test\.tsx?$/.test(p) || /[/\\]testing[/\\]/.test(p) || /testSupport\.tsx?$/.test(p);

const files = [];
const walk = (dir) => {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) walk(p);
    else if (/\.tsx?$/.test(name) && !/\.d\.ts$/.test(name) && !isTest(p)) files.push(p);
  }
};
for (const d of FOLDERS) if (existsSync(join(root, d))) walk(join(root, d));

const configPath = ts.findConfigFile(root, ts.sys.fileExists, 'tsconfig.json');
const options = configPath
  ? ts.parseJsonConfigFileContent(ts.readConfigFile(configPath, ts.sys.readFile).config, ts.sys, root).options
  : { moduleResolution: ts.ModuleResolutionKind.Bundler };
const known = new Set(files);

/** Source files of the app that `file` imports. */
function importsOf(file) {
  const info = ts.preProcessFile(readFileSync(file, 'utf8'), true, true);
  const out = new Set();
  for (const { fileName } of info.importedFiles) {
    const resolved = ts.resolveModuleName(fileName, file, options, ts.sys).resolvedModule;
    const target = resolved && resolve(resolved.resolvedFileName);
    if (target && known.has(target) && target !== file) out.add(target);
  }
  return [...out];
}

const graph = new Map(files.map((f) => [f, importsOf(f)]));

// Tarjan's strongly connected components, iterative so deep chains cannot overflow the stack.
let counter = 0;
const index = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
const cycles = [];
for (const start of graph.keys()) {
  if (index.has(start)) continue;
  const work = [[start, 0]];
  index.set(start, counter);
  low.set(start, counter++);
  stack.push(start);
  onStack.add(start);
  while (work.length > 0) {
    const frame = work[work.length - 1];
    const [v, i] = frame;
    const next = graph.get(v);
    if (i < next.length) {
      frame[1]++;
      const w = next[i];
      if (!index.has(w)) {
        index.set(w, counter);
        low.set(w, counter++);
        stack.push(w);
        onStack.add(w);
        work.push([w, 0]);
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v), index.get(w)));
      }
      continue;
    }
    work.pop();
    if (work.length > 0) {
      const parent = work[work.length - 1][0];
      low.set(parent, Math.min(low.get(parent), low.get(v)));
    }
    if (low.get(v) === index.get(v)) {
      const scc = [];
      let w;
      do {
        w = stack.pop();
        onStack.delete(w);
        scc.push(w);
      } while (w !== v);
      if (scc.length > 1) cycles.push(scc);
    }
  }
}

if (cycles.length === 0) {
  console.log(`import cycles: none among ${files.length} files`);
} else {
  console.error(`import cycles: ${cycles.length}`);
  for (const c of cycles) console.error('  ' + c.map((f) => relative(root, f)).join(' <-> '));
  process.exit(1);
}
