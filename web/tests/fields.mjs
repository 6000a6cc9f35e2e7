// Each field holds one number.  The page takes a field, trimmed, only when
// the console program reads all of it as one number, and refuses it
// otherwise, in the program's words, marking the field at fault.  The
// proof asks the program, not a copy of its grammar: with every digit of t
// made 0 (which moves no number's end and keeps it in range), t followed by
// a line end is read whole exactly when the program then finds the rate
// missing.
//
// | table | what it proves |
// |---|---|
// | situations | fields the page once read past, and the marks each kind of refusal leaves: the alert or the answer, the fields marked invalid and described by the alert, the focus, the runs of the program |
// | the grid | each field, as the amount at the rate 1 and as the rate of the amount 1: read whole, exactly the console's output; otherwise refused by its name, no answer, no run |
import { agrees, answered, consoleRun, engine, fill, pause, pool, quote, same, shown } from './harness.mjs';

// Fields over the grammar: each sign, mantissa and exponent, whole and
// cut short, and near misses of every kind; then white space, ASCII and
// Unicode, around and inside.
const grid = [];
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

// For each field of the grid: whether the program reads it whole, and,
// if it does, what the program answers for it as the amount at the rate
// 1 and as the rate of the amount 1.  Asked once a field, by prepare(),
// while the browser starts; a failure is the test's, once it is awaited.
let console1;
export function prepare() {
	console1 = ask();
	console1.catch(() => {});
}
async function ask() {
	const fields = [...new Set(grid.map((f) => f.trim()))];
	const reads = await pool(fields.map((t) => () => consoleRun(`${t.replace(/[0-9]/g, '0')}\n`)), 8);
	const whole = fields.filter((t, i) => reads[i].err === 'money: rate is missing\n');
	const answers = await pool(whole.flatMap((t) =>
		[() => consoleRun(`${t}\n1\n`), () => consoleRun(`1\n${t}\n`)]), 8);
	const read = new Map(fields.map((t, i) => [t, reads[i]]));
	const answer = new Map(whole.map((t, i) => [t, answers.slice(2 * i, 2 * i + 2)]));
	return grid.map((f) => {
		const t = f.trim();
		const [asAmount, asRate] = answer.get(t) ?? [];
		return { field: f, t, whole: answer.has(t), read: read.get(t), asAmount, asRate };
	});
}

// What a user meets: fields the page once read past, and the marks each
// kind of refusal leaves: amount,
// rate, the page's alert or the Output of an answer, and the fields
// marked invalid, the first of them focused.  Typed as a user would.
const answer40 = '1 1 1 0 0 2 \n0.80\n';
const situations = [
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
	['1', '1e39', 'rate is out of range', '', ['rate']],
	['1e30', '1e30', 'converted amount is out of range', '', ['amount', 'rate']],
	['40', '4.37', '', answer40, []],
];

// In the page: the fields marked invalid, whether each is described by
// the alert, the focus, and how many times the program has run.
function marks() {
	const fields = ['amount', 'rate'].map((i) => document.getElementById(i));
	const alert = document.querySelector('[role=alert]');
	return {
		invalid: fields.filter((f) => f.getAttribute('aria-invalid') === 'true').map((f) => f.id),
		described: fields.filter((f) => [f.getAttribute('aria-describedby'), f.getAttribute('aria-errormessage')]
			.some((ids) => (ids ?? '').split(/\s+/).includes(alert.id))).map((f) => f.id),
		focus: document.activeElement?.id ?? '',
		runs: window.moneyRuns,
	};
}

export default async function fields({ tab, url }) {
	await tab.goto(url);
	console1 ??= ask();
	// Counts the program's runs: each is an instance of the module.  The
	// page's first run, which typing starts, is counted first, then the
	// count starts again from 0.
	await tab.eval(() => {
		const instantiate = WebAssembly.instantiate;
		window.moneyRuns = 0;
		WebAssembly.instantiate = function (...a) {
			window.moneyRuns++;
			return instantiate.apply(this, a);
		};
		document.getElementById('amount').dispatchEvent(new Event('input', { bubbles: true }));
	});
	const deadline = Date.now() + 10000;
	while (await tab.eval(() => window.moneyRuns) < 1) {
		if (Date.now() > deadline)
			throw new Error('the page\'s first run did not come within 10 s of typing');
		await pause(20);
	}
	await tab.eval(() => { window.moneyRuns = 0; });
	const marked = (m, want, what) => {
		same(m.invalid.join(), want.join(), `${what}: fields marked invalid`);
		same(m.described.join(), want.join(), `${what}: fields described by the alert`);
		if (want.length)
			same(m.focus, want[0], `${what}: focus`);
	};
	let n = await tab.eval(shown).then((s) => s.answers);
	let runs = 0;

	for (const [amount, rate, alert, output, at] of situations) {
		await fill(tab, 'rate', rate);
		await fill(tab, 'amount', amount);
		same(await tab.eval(() => ['amount', 'rate'].map((i) => document.getElementById(i).value).join('\n')),
			`${amount}\n${rate}`, `typed ${quote(amount)} ${quote(rate)}: the fields`);
		// Enter in a field not at fault, so that the focus must move.
		await tab.eval((i) => document.getElementById(i).focus(), at[0] === 'rate' ? 'amount' : 'rate');
		await tab.key('Enter');
		const s = await answered(tab, n);
		n = s.answers;
		const what = `typed ${quote(amount)} ${quote(rate)}`;
		same(s.alert, alert, `${what}: alert`);
		same(s.output, output, `${what}: Output`);
		const m = await tab.eval(marks);
		marked(m, at, what);
		// Only a range is left to the program.
		same(m.runs, runs + (output || /out of range/.test(alert) ? 1 : 0), `${what}: runs of the program`);
		runs = m.runs;
	}

	// The grid, as the amount at the rate 1 and as the rate of the
	// amount 1, one after the other, so that each refusal moves the
	// marks from the other field.
	for (const g of await console1) {
		for (const [name, amount, rate, want] of [['amount', g.field, '1', g.asAmount], ['rate', '1', g.field, g.asRate]]) {
			const what = `${name} ${quote(g.field)}`;
			same(await tab.eval((a, r, field) => {
				const $ = (id) => document.getElementById(id);
				$('amount').value = a;
				$('rate').value = r;
				$('pay').click();
				return $(field).value.trim();
			}, amount, rate, name), g.t, `${what}: the field as the page trims it`);
			const s = await answered(tab, n);
			n = s.answers;
			const m = await tab.eval(marks);
			if (g.whole) {
				agrees(s, amount.trim(), rate.trim(), want);
				same(m.runs, runs + 1, `${what}: runs of the program`);
				marked(m, /^money: (amount|rate) /.exec(want.err)?.slice(1) ?? [], what);
			} else {
				// The program's own words where its reading stops inside
				// the field; where it reads a number and goes on, the
				// field is no number.
				const own = /^money: amount (.*)\n$/.exec(g.read.err)?.[1] ?? 'is not a number';
				same(s.alert, `${name} ${own}`, `${what}: alert`);
				same(s.table, null, `${what}: table`);
				same(s.output, '', `${what}: Output`);
				same(m.runs, runs, `${what}: runs of the program`);
				marked(m, [name], what);
			}
			runs = m.runs;
		}
	}
	const whole = (await console1).filter((g) => g.whole).length;
	console.log(`${engine}: ${situations.length} situations, ${grid.length} fields, ${whole} of them numbers read whole`);
}
