// Starts `sylvek serve` on a free port and gives back its address.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '..', '..');
export const web = path.resolve(here, '..');

export function sylvekBinary() {
  return process.env.SYLVEK ? path.resolve(process.env.SYLVEK) : path.join(repo, 'build/app/sylvek');
}

export async function startServer() {
  const binary = sylvekBinary();
  if (!fs.existsSync(binary)) throw new Error(`${binary} is missing: build the command first`);
  const dist = path.join(web, 'dist');
  if (!fs.existsSync(path.join(dist, 'index.html'))) throw new Error('web/dist is missing: run npm run build first');
  const presets = path.join(repo, 'presets');
  const child = spawn(binary, ['serve', '--port', '0', '--web', dist, '--presets', presets],
    { stdio: ['ignore', 'pipe', 'pipe'] });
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
