// Serves the work folder to a headless Chromium on the loopback interface, receives the page's results
// and writes them. Usage: node golden_server.mjs <work-dir> <out.json>
import { createServer } from 'node:http';
import { readFile, writeFile } from 'node:fs/promises';
import { spawn } from 'node:child_process';
import { extname, join, normalize } from 'node:path';

const [root, outFile] = process.argv.slice(2);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
let browser;

const finish = (code, message) => {
  console.error(message);
  if (browser) browser.kill('SIGKILL');
  process.exit(code);
};

const server = createServer(async (req, res) => {
  if (req.method === 'POST' && req.url === '/result') {
    let body = '';
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', async () => {
      res.end('ok');
      const parsed = JSON.parse(body);
      if (parsed.error) finish(1, 'page failed: ' + parsed.error);
      await writeFile(outFile, JSON.stringify(parsed).replace(/\{"(file|name)"/g, '\n{"$1"') + '\n');
      finish(0, 'golden outputs written');
    });
    return;
  }
  const path = normalize(join(root, decodeURIComponent(new URL(req.url, 'http://x').pathname)));
  if (!path.startsWith(root)) { res.statusCode = 403; res.end(); return; }
  try {
    const data = await readFile(path);
    res.setHeader('Content-Type', types[extname(path)] || 'application/octet-stream');
    res.end(data);
  } catch {
    res.statusCode = 404;
    res.end();
  }
});

server.listen(0, '127.0.0.1', () => {
  const url = `http://127.0.0.1:${server.address().port}/page.html`;
  browser = spawn('chromium', ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
                               '--user-data-dir=' + join(root, 'profile'), '--remote-debugging-port=0', url],
                  { stdio: ['ignore', 'ignore', 'ignore'] });
  browser.on('exit', (code) => finish(1, 'chromium exited early with ' + code));
});
setTimeout(() => finish(1, 'timed out waiting for the page'), 300000);
