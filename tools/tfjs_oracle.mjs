// Runs a TensorFlow.js graph model on the TensorFlow.js runtime in Node, as the reference for the person finder, and
// optionally times it. The wasm backend (XNNPACK compiled to WebAssembly) is the default: on the finder it takes
// 0.35 s a run where the plain JavaScript CPU backend takes 6.2 s, and the two agree within float32 noise (heads
// within 2e-4, the final output within 1.4e-6).
//
//   node tools/tfjs_oracle.mjs --runtime DIR --model M.json --shape H,W,C --in IN.i32 --nodes A,B,...
//        [--out PREFIX] [--runs N] [--backend wasm|cpu]
//
// DIR is the folder holding node_modules/@tensorflow (tools/fetch_models.sh DIR --runtime puts it in DIR/tfjs).
// IN.i32 holds H*W*C little-endian int32 values (the model's picture input, NHWC). The graph is executed once per
// run up to the named nodes ("name" or "name:k" for output k); node k's values are written to PREFIX.k.f32 as
// little-endian float32. One line of JSON goes to stdout: the nodes' shapes, run count and median/min milliseconds.
// Exit code 1 with a message on stderr on any failure.
import fs from 'fs';
import path from 'path';
import {createRequire} from 'module';

function fail(message) {
  process.stderr.write(`tfjs_oracle: ${message}\n`);
  process.exit(1);
}

function parseArgs(argv) {
  const opt = {runs: '1', backend: 'wasm'};
  for (let i = 0; i < argv.length; i++) {
    if (!argv[i].startsWith('--') || i + 1 >= argv.length) fail(`bad argument '${argv[i]}'`);
    opt[argv[i].slice(2)] = argv[++i];
  }
  for (const k of ['runtime', 'model', 'shape', 'in', 'nodes']) if (!opt[k]) fail(`missing --${k}`);
  return opt;
}

function loadRuntime(root, backend) {
  const base = path.resolve(root, 'node_modules', '@tensorflow');
  if (backend !== 'wasm' && backend !== 'cpu') fail(`bad --backend '${backend}'`);
  if (!fs.existsSync(path.join(base, `tfjs-backend-${backend}`, 'package.json'))) {
    fail(`no @tensorflow/tfjs-backend-${backend} under ${root} (fetch it with tools/fetch_models.sh DIR --runtime)`);
  }
  const require = createRequire(path.join(path.resolve(root), 'package.json'));
  const tf = require('@tensorflow/tfjs-core');
  console.warn = () => {};  // the runtime recommends its native Node backend on stderr
  require(`@tensorflow/tfjs-backend-${backend}`);  // registers the backend
  const converter = require('@tensorflow/tfjs-converter');
  return {tf, converter};
}

// model.json and its one weight shard, from disk, without the runtime's fetch.
function artifacts(modelPath) {
  const json = JSON.parse(fs.readFileSync(modelPath, 'utf8'));
  if (json.weightsManifest.length !== 1 || json.weightsManifest[0].paths.length !== 1) fail('expected one shard');
  const shard = fs.readFileSync(path.join(path.dirname(modelPath), json.weightsManifest[0].paths[0]));
  const weightData = shard.buffer.slice(shard.byteOffset, shard.byteOffset + shard.byteLength);
  return {modelTopology: json.modelTopology, weightSpecs: json.weightsManifest[0].weights, weightData,
          format: json.format, generatedBy: json.generatedBy, convertedBy: json.convertedBy,
          signature: json.signature, userDefinedMetadata: json.userDefinedMetadata};
}

async function main() {
  const opt = parseArgs(process.argv.slice(2));
  const shape = opt.shape.split(',').map(Number);
  if (shape.length !== 3 || shape.some((v) => !(v > 0))) fail(`bad --shape '${opt.shape}'`);
  const count = shape[0] * shape[1] * shape[2];
  const bytes = fs.readFileSync(opt.in);
  if (bytes.length !== count * 4) fail(`${opt.in} holds ${bytes.length} bytes, want ${count * 4}`);
  const pixels = new Int32Array(new Uint8Array(bytes).buffer, 0, count);
  const {tf, converter} = loadRuntime(opt.runtime, opt.backend);
  await tf.setBackend(opt.backend);
  await tf.ready();
  const model = await converter.loadGraphModel(tf.io.fromMemory(artifacts(opt.model)));
  const input = tf.tensor(pixels, [1, ...shape], 'int32');
  const nodes = opt.nodes.split(',');
  const times = [];
  let results = null;
  for (let i = 0; i < Math.max(1, +opt.runs); i++) {
    if (results) tf.dispose(results);
    const t0 = performance.now();
    results = model.execute(input, nodes);
    if (!Array.isArray(results)) results = [results];
    results.forEach((r) => r.dataSync());
    times.push(performance.now() - t0);
  }
  if (opt.out) {
    results.forEach((r, k) => {
      const a = Float32Array.from(r.dataSync());
      fs.writeFileSync(`${opt.out}.${k}.f32`, Buffer.from(a.buffer, a.byteOffset, a.byteLength));
    });
  }
  times.sort((a, b) => a - b);
  console.log(JSON.stringify({backend: tf.getBackend(), nodes, shapes: results.map((r) => r.shape), runs: times.length,
                              median_ms: +times[times.length >> 1].toFixed(3), min_ms: +times[0].toFixed(3)}));
}

main().catch((e) => fail(e && e.stack ? e.stack : String(e)));
