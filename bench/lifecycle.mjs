// What the page's benchmarks share: a limit on how long a step may take,
// and what must be undone (a browser, a profile, the server) however the
// run ends, a signal included.

// The promise, or a failure once it has taken ms; setting names the
// environment variable that sets the limit, for the message.
export function withTimeout(promise, ms, what, setting) {
	let timer;
	return Promise.race([promise, new Promise((_, reject) => {
		timer = setTimeout(() => reject(new Error(`${what} took more than ${ms / 1000} s ($${setting})`)), ms);
	})]).finally(() => clearTimeout(timer));
}

// Undone last first by cleanUp(), and on SIGINT or SIGTERM.
export const cleanups = new Set();
export async function cleanUp() {
	for (const f of [...cleanups].reverse()) {
		cleanups.delete(f);
		await f().catch(() => {});
	}
}
for (const signal of ['SIGINT', 'SIGTERM'])
	process.on(signal, () => cleanUp().finally(() => process.exit(128 + (signal === 'SIGINT' ? 2 : 15))));
