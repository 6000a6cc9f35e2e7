// The page's reading of its fields (web/fields.js), under Node, against
// the console program: every field of grid.mjs as the amount and as the
// rate, the situations a user meets, and pairs of each kind, as the page
// would answer each press (fields.js's plan, the program run on what it
// gives it) against what the console says.  The browsers' tests check the
// same in the page (fields.mjs); this finds a change of the page's words,
// or of the program's that the page depends on, in seconds.
//
//   node reading.mjs CONSOLE...
//
// CONSOLE... runs the console program.
import { availableParallelism } from 'node:os';
import { faulted, plan } from '../fields.js';
import { ask, consoleProgram, grid, gridWant, pairWant, pool, quote, read, readPast, situations, tally } from './grid.mjs';

const command = process.argv.slice(2);
if (!command.length) {
	console.error('usage: node reading.mjs CONSOLE...');
	process.exit(2);
}
const run = consoleProgram(command);
const jobs = 2 * availableParallelism();
const facts = await ask(run, jobs);

let failures = 0;
const same = (got, want, what) => {
	if (got !== want) {
		failures++;
		console.log(`FAIL web/fields.js: ${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
	}
};

// What the page shows for a press with these fields: its own refusal, or
// what the program says of what the page gives it; and that input.
async function press(amount, rate) {
	const p = plan(amount, rate);
	return { result: p.result ?? p.settle(await run(p.input)), inputs: p.result ? [] : [p.input] };
}

// The page against what it must show, marks, and whether the program ran.
function agrees(what, { result, inputs }, { want, alert, marks }, amount) {
	if (want) {
		same(result.out, want.out, `${what}: Output`);
		same(result.err, want.err, `${what}: message`);
		same(result.status, want.status, `${what}: status`);
	} else {
		same(result.err, `money: ${alert}\n`, `${what}: alert`);
		same(result.out, '', `${what}: Output`);
	}
	same(faulted(result.err).join(), marks.join(), `${what}: fields marked invalid`);
	same(inputs.length, read(facts, amount) ? 1 : 0, `${what}: runs of the program`);
	same(readPast(facts, inputs).join(' '), '', `${what}: fields the program was given that it would read past`);
}

const presses = [
	...situations.map(([amount, rate, alert, output, marks]) => [`typed ${quote(amount)} ${quote(rate)}`, amount, rate,
		output ? { want: { status: 0, out: output, err: '' }, marks } : { alert, marks }]),
	...grid.flatMap((f) => [[`amount ${quote(f)}`, f, '1', gridWant(facts, f, 'amount')],
				[`rate ${quote(f)}`, '1', f, gridWant(facts, f, 'rate')]]),
	...facts.pairs.all.map((p) => [`pair ${quote(p.a)} ${quote(p.r)}`, p.a, p.r, pairWant(facts, p)]),
];
const results = await pool(presses.map(([, amount, rate]) => () => press(amount, rate)), jobs);
presses.forEach(([what, amount, , want], i) => agrees(what, results[i], want, amount));
console.log(`${tally(facts)}: ${failures ? `${failures} failed` : 'the page reads each as the console does'}`);
process.exit(failures ? 1 : 0);
