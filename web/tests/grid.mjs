// The fields that the page's reading is tested on, and what the page must
// make of each, by what the console program says of it: for the page in a
// browser (fields.mjs) and for the page's own module under Node
// (reading.mjs).  Nothing here copies the program's grammar: with every
// digit of a field t made 0 (which moves no number's end and keeps it in
// range), the program reading t and a line end finds the rate missing
// where it reads t whole, names a comma where it stops at one, and says
// the amount is not a number where none starts t; anything else, it read
// a number and went on past it.  t alone tells its range: "amount is out
// of range".

import { execFile } from 'node:child_process';

// Fields over the grammar: each sign, mantissa and exponent, whole and
// cut short, and near misses of every kind; then white space, ASCII and
// Unicode, around and inside.
export const grid = [];
const long = '1234567890'.repeat(30);
for (const sign of ['', '+', '-'])
	for (const mantissa of ['0', '40', '4.37', '.5', '5.', '.', '', long, `0.${'0'.repeat(60)}1`])
		for (const exponent of ['', 'e3', 'E-2', 'e+07', 'e', 'E+', 'e-'])
			grid.push(sign + mantissa + exponent);
grid.push('1.2.3', '..5', '5..', '5.5.', '100 2', '1 000', '1,000', '1_000', "1'000",
	'--5', '+-5', '-+5', '+ 5', '- 5', '.e5', 'e5', 'E5', '5e5e5', '5e5.5', '5e.5', '5e 5', '5 e5',
	'5ee5', '40abc', '40-', '40+', '4.37abc', '40e', 'abc', 'forty', 'x',
	'inf', '-inf', 'Infinity', 'nan', 'NaN', '0x10', '0X1p3', '0b1', '1f', '1d',
	',', ',5', '-,5', '+,5', '.,5', '4e,5', '4e+,5', '40,5', '40,', '4.,5', '4.37,', '4.37 ,5',
	'1e39,5', '4,37e1', '1e39', '-1e39', '1e-46', '3.4028235e38', '3.4028236e38', '3.5e38',
	'1e99999999999999999999', '1e-99999999999999999999', '9'.repeat(400), `${'0'.repeat(400)}1`,
	'.'.repeat(3), '４０', '٤٠', '½', '4\u00a00', '4\t0', '4\u20030', '40\u200b', '\u200b40');
for (const core of ['40', '-4.37e-1', '', '40abc', '40,5'])
	for (const space of [' ', '\t', '\u00a0', '\u2003', '\u3000', '\u202f', '\u2028', '\ufeff', ' \u00a0\t\u2009'])
		grid.push(space + core + space, core + space, space + core);

// What a user meets: fields the page once read past, and the marks each
// kind of refusal leaves: amount, rate, the page's alert or the Output of
// an answer, and the fields marked invalid, the first of them focused.
const answer40 = '1 1 1 0 0 2 \n0.80\n';
export const situations = [
	['1.2.3', '5', 'amount is not a number', '', ['amount']],
	['100 2', '3', 'amount is not a number', '', ['amount']],
	['1 000', '1', 'amount is not a number', '', ['amount']],
	['', '40 4.37', 'amount is missing', '', ['amount']],
	['', '4.37', 'amount is missing', '', ['amount']],
	['40abc', '4.37', 'amount is not a number', '', ['amount']],
	['40-', '4.37', 'amount is not a number', '', ['amount']],
	['40\u00a0', '4.37', '', answer40, []],
	['40', '4.37abc', 'rate is not a number', '', ['rate']],
	['40', '4.37 ,5', 'rate is not a number', '', ['rate']],
	['forty', 'four', 'amount is not a number', '', ['amount']],
	['40', 'four', 'rate is not a number', '', ['rate']],
	['\u3000 40\u2003', '\u00a04.37 ', '', answer40, []],
	['-,5', '4.37', 'amount is not a number (the decimal point is a full stop)', '', ['amount']],
	['40', '4e,5', 'rate is not a number (the decimal point is a full stop)', '', ['rate']],
	['40,', '4.37', 'amount is followed by a comma (the decimal point is a full stop)', '', ['amount']],
	['1e39', '1', 'amount is out of range', '', ['amount']],
	// The amount's range, then its comma, come before anything of the
	// rate, as in the console.
	['1e39', 'abc', 'amount is out of range', '', ['amount']],
	['1e39', '', 'amount is out of range', '', ['amount']],
	['1e39', '4,5', 'amount is out of range', '', ['amount']],
	['1e39,5', '1', 'amount is out of range', '', ['amount']],
	['40,5', '4,5', 'amount is followed by a comma (the decimal point is a full stop)', '', ['amount']],
	['40', '1e39,5', 'rate is out of range', '', ['rate']],
	['1e30', '1e30,5', 'rate is followed by a comma (the decimal point is a full stop)', '', ['rate']],
	// A rate read past is no number, though its number would overflow.
	['1e30', '1e30abc', 'rate is not a number', '', ['rate']],
	['1', '1e39abc', 'rate is not a number', '', ['rate']],
	['1', '1e39', 'rate is out of range', '', ['rate']],
	['1e30', '1e30', 'converted amount is out of range', '', ['amount', 'rate']],
	['40', '4.37', '', answer40, []],
];

// The console program, command (an array), as run(input): its exit
// status and what it wrote on standard output and error.
export const consoleProgram = (command) => (input) => new Promise((resolve, reject) => {
	const child = execFile(command[0], command.slice(1), { encoding: 'utf8' },
		(e, out, err) => e && typeof e.code !== 'number' ? reject(e) :
			resolve({ status: e ? e.code : 0, out, err }));
	child.stdin.end(input);
});

// Runs jobs, n at a time; their results in order.
export async function pool(jobs, n) {
	const results = [];
	let next = 0;
	await Promise.all(Array.from({ length: n }, async () => {
		while (next < jobs.length) {
			const i = next++;
			results[i] = await jobs[i]();
		}
	}));
	return results;
}

// What the console program, run(input) resolving to { status, out, err },
// says of every field: how it reads each (its kind), and, if it reads it
// whole, its answer for it as the amount at the rate 1 and as the rate of
// the amount 1; and the pairs of fields of each kind.  Plain data, which
// the build writes once for the browsers' tests.
export async function ask(run, jobs = 8) {
	const fields = [...new Set([...grid, ...situations.flatMap(([a, r]) => [a, r])].map((f) => f.trim()))];
	const reads = await pool(fields.map((t) => () => run(`${t.replace(/[0-9]/g, '0')}\n`)), jobs);
	const syntax = reads.map(({ err }, i) => err === 'money: rate is missing\n' ? 'whole' : fields[i] === '' ? 'missing' :
		/^money: amount is followed by a comma/.test(err) ? 'comma' :
		/^money: amount is not a number/.test(err) ? 'no number' : 'read past');
	// Range, of a field read to its end or to a comma: the field alone.
	const ranged = fields.filter((t, i) => ['whole', 'comma'].includes(syntax[i]));
	const alone = await pool(ranged.map((t) => () => run(`${t}\n`)), jobs);
	const out = new Set(ranged.filter((t, i) => alone[i].err === 'money: amount is out of range\n'));
	const kind = (i) => syntax[i] + (out.has(fields[i]) ? ', out of range' : '');
	const whole = fields.filter((t, i) => kind(i).startsWith('whole'));
	const answers = await pool(whole.flatMap((t) =>
		[() => run(`${t}\n1\n`), () => run(`1\n${t}\n`)]), jobs);
	const known = Object.fromEntries(fields.map((t, i) => [t, { kind: kind(i), read: reads[i] }]));
	whole.forEach((t, i) => Object.assign(known[t], { asAmount: answers[2 * i], asRate: answers[2 * i + 1] }));
	const facts = { fields: known };
	facts.pairs = await pairs(facts, run, jobs);
	return facts;
}

// Pairs of fields, of each kind each with each: up to three fields of a
// kind, spread over it, and the largest number in range, whose products
// overflow; with what the console says of each pair where the page gives
// it the amount.
async function pairs(facts, run, jobs) {
	const classes = new Map();
	for (const f of grid) {
		const t = f.trim(), k = facts.fields[t].kind;
		if (!classes.get(k)?.includes(t))
			classes.set(k, [...classes.get(k) ?? [], t]);
	}
	const drawn = [...classes.values()].flatMap((c) => {
		const some = [0, 1, 2].map((i) => c[Math.floor(i * c.length / 3)]);
		return [...new Set([...some, ...c.filter((t) => t === '3.4028235e38')])];
	});
	const all = drawn.flatMap((a) => drawn.map((r) => ({ a, r })));
	const asked = all.filter(({ a }) => read(facts, a));
	const said = await pool(asked.map(({ a, r }) => () => run(`${a}\n${r}\n`)), jobs);
	asked.forEach((p, i) => { p.console = said[i]; });
	return { all, classes: [...classes].map(([k, c]) => `${k} ${drawn.filter((t) => facts.fields[t].kind === k).length} of ${c.length}`) };
}

// Whether the program runs for a press with this amount: where it is read
// to its end or to a comma.
export const read = (facts, field) => /^(whole|comma)/.test(facts.fields[field.trim()]?.kind ?? '');

// Whether the page gave the program a line it would read on past.
export const readPast = (facts, inputs) => inputs.flatMap((i) => i.split('\n'))
	.filter((l) => facts.fields[l]?.kind === 'read past');

// What the page must show for a field of the grid, g, as name (the amount
// at the rate 1, or the rate of the amount 1): the console's answer where
// the program reads it whole ({ want }); otherwise its refusal ({ alert }),
// in the program's own words of the field alone where its reading stops
// inside it (a comma after a number in range among them), and no number
// where it reads a number and goes on.  The fields it marks.
export function gridWant(facts, field, name) {
	const f = facts.fields[field.trim()];
	if (f.kind.startsWith('whole')) {
		const want = name === 'amount' ? f.asAmount : f.asRate;
		return { want, marks: /^money: (amount|rate) /.exec(want.err)?.slice(1) ?? [] };
	}
	const words = f.kind === 'comma, out of range' ? 'is out of range' :
		/^money: amount (.*)\n$/.exec(f.read.err)?.[1] ?? 'is not a number';
	return { alert: `${name} ${words}`, marks: [name] };
}

// What the page must show for a pair: where it gives the program the
// amount, what the console says of the pair, but once the amount is
// taken, a rate it would read on past is no number ({ want }); otherwise
// the amount refused, as it is alone ({ alert }).  The fields it marks.
export function pairWant(facts, { a, r, console: c }) {
	if (read(facts, a)) {
		const want = facts.fields[r].kind === 'read past' && !/^money: amount /.test(c.err) ?
			{ status: 1, out: '', err: 'money: rate is not a number\n' } : c;
		const at = /^money: (converted amount|amount|rate) /.exec(want.err)?.[1];
		return { want, marks: at === 'converted amount' ? ['amount', 'rate'] : at ? [at] : [] };
	}
	const alone = facts.fields[a];
	return { alert: `amount ${/^money: amount (.*)\n$/.exec(alone.read.err)?.[1] ?? 'is not a number'}`, marks: ['amount'] };
}

// The tally a run prints.
export function tally(facts) {
	const { all, classes } = facts.pairs;
	const whole = grid.filter((f) => facts.fields[f.trim()].kind.startsWith('whole')).length;
	const ranges = all.filter(({ a, r }) => [a, r].some((t) => /out of range/.test(facts.fields[t].kind))).length;
	const products = all.filter(({ console: c }) => /^money: converted amount/.test(c?.err)).length;
	return `${situations.length} situations, ${grid.length} fields, ${whole} of them numbers read whole; ` +
		`${all.length} pairs of the classes ${classes.join(', ')}; ${ranges} with a field out of range, ` +
		`${products} whose product overflows`;
}

// A field in a message, its white space and other characters past ASCII
// written as escapes.
export const quote = (f) => JSON.stringify(f).replace(/[^\x20-\x7e]/g,
	(c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
