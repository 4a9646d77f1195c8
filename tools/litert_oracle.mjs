// Runs a .tflite model on the TFLite runtime compiled to wasm (npm @litertjs/core) in Node, as the reference for
// our inference engine, and optionally times it.
//
//   node tools/litert_oracle.mjs --runtime DIR --model M.tflite --shape H,W,C --in IN.f32
//        [--out PREFIX] [--runs N] [--warmup N] [--variant auto|compat|relaxed]
//
// DIR is the folder holding node_modules/@litertjs/core (tools/fetch_models.sh DIR --runtime puts it in
// DIR/litert). IN.f32 holds H*W*C little-endian float32 values, NHWC. Each output k is written to PREFIX.k.f32 in
// the model's output order. One line of JSON goes to stdout: output shapes, run count and median/min milliseconds.
// Exit code 1 with a message on stderr on any failure.
import fs from 'fs';
import path from 'path';
import vm from 'vm';
import {createRequire} from 'module';
import {pathToFileURL} from 'url';

function fail(message) {
  process.stderr.write(`litert_oracle: ${message}\n`);
  process.exit(1);
}

function parseArgs(argv) {
  const opt = {runs: '1', warmup: '0', variant: 'auto'};
  for (let i = 0; i < argv.length; i++) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length) fail(`bad argument '${argv[i]}'`);
    opt[argv[i].slice(2)] = argv[++i];
  }
  for (const k of ['runtime', 'model', 'shape', 'in']) if (!opt[k]) fail(`missing --${k}`);
  return opt;
}

// The runtime's loader expects a browser worker: give it `self`, `importScripts` and CommonJS globals.
async function loadRuntime(root, variant) {
  const core = path.resolve(root, 'node_modules', '@litertjs', 'core');
  if (!fs.existsSync(path.join(core, 'package.json'))) {
    fail(`no @litertjs/core under ${root} (fetch it with tools/fetch_models.sh DIR --runtime)`);
  }
  const wasmDir = path.join(core, 'wasm') + path.sep;
  globalThis.self = globalThis;
  globalThis.require = createRequire(path.join(core, 'package.json'));
  globalThis.__dirname = wasmDir;
  globalThis.importScripts = (url) => {
    const file = url.toString().replace(/^file:\/\//, '');
    vm.runInThisContext(fs.readFileSync(file, 'utf8'), {filename: file});
  };
  console.info = () => {};  // the runtime announces itself on stdout
  const lib = await import(pathToFileURL(path.join(core, 'dist', 'index.js')).href);
  const target = variant === 'compat'  ? wasmDir + 'litert_wasm_compat_internal.js'
               : variant === 'relaxed' ? wasmDir + 'litert_wasm_internal.js'
                                       : wasmDir;
  await lib.loadLiteRt(target);
  return lib;
}

function readInput(file, count) {
  const bytes = fs.readFileSync(file);
  if (bytes.length !== count * 4) fail(`${file} holds ${bytes.length} bytes, want ${count * 4}`);
  const copy = new Uint8Array(bytes);  // aligned copy
  return new Float32Array(copy.buffer, 0, count);
}

async function main() {
  const opt = parseArgs(process.argv.slice(2));
  const shape = opt.shape.split(',').map(Number);
  if (shape.length !== 3 || shape.some((v) => !(v > 0))) fail(`bad --shape '${opt.shape}'`);
  const input = readInput(opt.in, shape[0] * shape[1] * shape[2]);
  const lib = await loadRuntime(opt.runtime, opt.variant);
  const model = await lib.loadAndCompile(new Uint8Array(fs.readFileSync(opt.model)), {accelerator: 'wasm'});
  const tensor = new lib.Tensor(input, [1, ...shape]);
  const release = (results) => results.forEach((r) => r.delete && r.delete());
  for (let i = 0; i < +opt.warmup; i++) release(await model.run(tensor));
  const times = [];
  let results = null;
  for (let i = 0; i < Math.max(1, +opt.runs); i++) {
    if (results) release(results);
    const t0 = performance.now();
    results = await model.run(tensor);
    times.push(performance.now() - t0);
  }
  const outputs = results.map((r) => r.toTypedArray());
  if (opt.out) {
    outputs.forEach((a, k) => fs.writeFileSync(`${opt.out}.${k}.f32`, Buffer.from(a.buffer, a.byteOffset, a.byteLength)));
  }
  times.sort((a, b) => a - b);
  const details = model.getOutputDetails().map((d) => ({name: d.name, shape: Array.from(Object.values(d.shape))}));
  console.log(JSON.stringify({outputs: details, counts: outputs.map((a) => a.length), runs: times.length,
                              median_ms: +times[times.length >> 1].toFixed(4), min_ms: +times[0].toFixed(4)}));
}

main().catch((e) => fail(e && e.stack ? e.stack : String(e)));
