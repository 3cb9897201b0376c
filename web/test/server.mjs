// Starts `sylvek serve` on a free port (or, where the command has no `serve` yet, the stand-in
// in mock-server.mjs) and gives back its address.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '..', '..');
export const web = path.resolve(here, '..');

export function sylvekBinary() {
  return process.env.SYLVEK ? path.resolve(process.env.SYLVEK) : path.join(repo, 'build/app/sylvek');
}

export function hasServe(binary = sylvekBinary()) {
  if (!fs.existsSync(binary)) return false;
  // The command's help lists its subcommands.
  const r = spawnSync(binary, ['--help'], { encoding: 'utf8', timeout: 10000 });
  return r.status === 0 && /^\s+serve\s/m.test(r.stdout);
}

// SYLVEK_EDITOR_SERVER=real|mock picks one; by default the real server when there is one.
export async function startServer() {
  const binary = sylvekBinary();
  const wanted = process.env.SYLVEK_EDITOR_SERVER || (hasServe(binary) ? 'real' : 'mock');
  const dist = path.join(web, 'dist');
  if (!fs.existsSync(path.join(dist, 'index.html'))) throw new Error('web/dist is missing: run npm run build first');
  const presets = path.join(repo, 'presets');
  const [command, args] = wanted === 'real'
    ? [binary, ['serve', '--port', '0', '--web', dist, '--presets', presets]]
    : [process.execPath, [path.join(here, 'mock-server.mjs'), '--port', '0', '--web', dist, '--presets', presets, '--sylvek', binary]];
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the server printed no address in 30 s:\n${log}`)), 30000);
    const onData = (chunk) => {
      log += chunk;
      const m = /Sylvek editor: (http:\/\/127\.0\.0\.1:\d+\/)/.exec(log);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (c) => { log += c; });
    child.on('exit', (code) => { clearTimeout(timer); reject(new Error(`the server stopped (${code}):\n${log}`)); });
  });
  child.stdout.resume();
  child.stderr.resume();
  return {
    url,
    kind: wanted,
    async stop() {
      if (child.exitCode !== null) return;
      const gone = new Promise((r) => child.once('exit', r));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await gone;
      clearTimeout(timer);
    },
  };
}
