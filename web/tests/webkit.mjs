// What driving WebKitGTK's MiniBrowser takes, for the page's tests and its
// benchmark: a display, the browser, and a port for WebKitWebDriver.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';

// An Xvfb display, as ":N", and the process to end with the run.
export async function xvfb(size) {
	const child = spawn('Xvfb', ['-displayfd', '1', '-nolisten', 'tcp', '-screen', '0', `${size}x24`],
			    { stdio: ['ignore', 'pipe', 'ignore'] });
	const display = ':' + await new Promise((resolve, reject) => {
		child.stdout.once('data', (d) => resolve(String(d).trim()));
		child.once('error', reject);
	});
	return { display, child };
}

// MiniBrowser: $MINIBROWSER, or where Debian keeps it, in the
// architecture's library directory.
export function miniBrowser() {
	const binary = process.env.MINIBROWSER ?? readdirSync('/usr/lib')
		.map((a) => `/usr/lib/${a}/webkit2gtk-4.1/MiniBrowser`).find(existsSync);
	if (!binary)
		throw new Error('no MiniBrowser (Debian: apt-get install webkit2gtk-driver)');
	return binary;
}

// A port on 127.0.0.1 that nothing listens on.
export function freePort() {
	return new Promise((resolve) => {
		const s = createServer().listen(0, '127.0.0.1', () => {
			const p = s.address().port;
			s.close(() => resolve(p));
		});
	});
}
