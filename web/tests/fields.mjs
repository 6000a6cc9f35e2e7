// Each field holds one number, and refusals come in the console's order.
// The page gives the program a field, trimmed, only when the console
// program reads it to its end, or to a comma; it refuses any other field
// itself, in the program's words, marking the field at fault.  The
// program, given the fields, judges range and the comma, field by field,
// and then the converted amount.  The proof asks the program, not a copy
// of its grammar: with every digit of t made 0 (which moves no number's
// end and keeps it in range), the program reading t and a line end finds
// the rate missing where it reads t whole, names a comma where it stops
// at one, and says the amount is not a number where none starts t;
// anything else, it read a number and went on past it.  t alone tells its
// range: "amount is out of range".
//
// | table | what it proves |
// |---|---|
// | situations | fields the page once read past, refusals out of the console's order, and the marks each kind of refusal leaves: the alert or the answer, the fields marked invalid and described by the alert, the focus, the runs of the program |
// | the grid | each field, as the amount at the rate 1 and as the rate of the amount 1: read whole, exactly the console's output; otherwise refused by its name; the program run only where the amount is read to its end or a comma, and never given a field it would read past |
// | pairs | fields of each class of the grid (missing, no number, read past, a comma in range and out of it, whole in range and out of it) as amount and rate, each with each: where the amount is read to its end or a comma, what the console says of the pair, but a rate read past refused as no number once the amount is taken; otherwise the amount refused, as alone |
import { agrees, answered, consoleRun, engine, fill, pool, quote, same, shown, until } from './harness.mjs';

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

// For each field of the grid: how the program reads it (its class), and,
// if it reads it whole, what the program answers for it as the amount at
// the rate 1 and as the rate of the amount 1; and the pairs.  Asked once
// a field, by prepare(),
// while the browser starts; a failure is the test's, once it is awaited.
let console1;
export function prepare() {
	console1 = ask();
	console1.catch(() => {});
}
async function ask() {
	const fields = [...new Set([...grid, ...situations.flatMap(([a, r]) => [a, r])].map((f) => f.trim()))];
	const reads = await pool(fields.map((t) => () => consoleRun(`${t.replace(/[0-9]/g, '0')}\n`)), 8);
	const syntax = reads.map(({ err }, i) => err === 'money: rate is missing\n' ? 'whole' : fields[i] === '' ? 'missing' :
		/^money: amount is followed by a comma/.test(err) ? 'comma' :
		/^money: amount is not a number/.test(err) ? 'no number' : 'read past');
	// Range, of a field read to its end or to a comma: the field alone.
	const ranged = fields.filter((t, i) => ['whole', 'comma'].includes(syntax[i]));
	const alone = await pool(ranged.map((t) => () => consoleRun(`${t}\n`)), 8);
	const out = new Set(ranged.filter((t, i) => alone[i].err === 'money: amount is out of range\n'));
	const kind = (i) => syntax[i] + (out.has(fields[i]) ? ', out of range' : '');
	const whole = fields.filter((t, i) => kind(i).startsWith('whole'));
	const answers = await pool(whole.flatMap((t) =>
		[() => consoleRun(`${t}\n1\n`), () => consoleRun(`1\n${t}\n`)]), 8);
	const read = new Map(fields.map((t, i) => [t, { read: reads[i], kind: kind(i) }]));
	const answer = new Map(whole.map((t, i) => [t, answers.slice(2 * i, 2 * i + 2)]));
	const all = grid.map((f) => {
		const t = f.trim();
		const [asAmount, asRate] = answer.get(t) ?? [];
		return { field: f, t, whole: answer.has(t), ...read.get(t), asAmount, asRate };
	});
	return { kinds: new Map([...read].map(([t, r]) => [t, r.kind])), grid: all, pairs: await pairs(all) };
}

// Pairs of fields, of each class each with each: up to three fields of a
// class, spread over it, and the largest number in range, whose products
// overflow; with what the console says of each pair.
async function pairs(fields) {
	const classes = new Map();
	for (const g of fields)
		if (!classes.get(g.kind)?.some((h) => h.t === g.t))
			classes.set(g.kind, [...classes.get(g.kind) ?? [], g]);
	const drawn = [...classes.values()].flatMap((c) => {
		const some = [0, 1, 2].map((i) => c[Math.floor(i * c.length / 3)]);
		return [...new Set([...some, ...c.filter((g) => g.t === '3.4028235e38')])];
	});
	const all = drawn.flatMap((a) => drawn.map((r) => ({ a, r })));
	// The console's word is needed only where the page gives it the
	// amount.
	const asked = all.filter(({ a }) => /^(whole|comma)/.test(a.kind));
	const said = await pool(asked.map(({ a, r }) => () => consoleRun(`${a.t}\n${r.t}\n`)), 8);
	asked.forEach((p, i) => { p.console = said[i]; });
	return { all, classes: [...classes].map(([k, c]) => `${k} ${drawn.filter((g) => g.kind === k).length} of ${c.length}`) };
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
		inputs: window.moneyInputs.splice(0),
	};
}

export default async function fields({ tab, url }) {
	await tab.goto(url);
	console1 ??= ask();
	// Counts the program's runs: each is an instance of the module; and
	// keeps each standard input the page gives it: the text it encodes
	// that ends in a line end.  The page's first run, which typing
	// starts, is counted first, then the count starts again from 0.
	await tab.eval(() => {
		const instantiate = WebAssembly.instantiate, encode = TextEncoder.prototype.encode;
		window.moneyRuns = 0;
		window.moneyInputs = [];
		WebAssembly.instantiate = function (...a) {
			window.moneyRuns++;
			return instantiate.apply(this, a);
		};
		TextEncoder.prototype.encode = function (s) {
			if (/\n$/.test(s))
				window.moneyInputs.push(s);
			return encode.call(this, s);
		};
		document.getElementById('amount').dispatchEvent(new Event('input', { bubbles: true }));
	});
	await until(tab, () => window.moneyRuns >= 1, 'the page\'s first run, which typing starts');
	await tab.eval(() => { window.moneyRuns = 0; window.moneyInputs = []; });
	const marked = (m, want, what) => {
		same(m.invalid.join(), want.join(), `${what}: fields marked invalid`);
		same(m.described.join(), want.join(), `${what}: fields described by the alert`);
		if (want.length)
			same(m.focus, want[0], `${what}: focus`);
	};
	let n = await tab.eval(shown).then((s) => s.answers);
	let runs = 0;
	const { grid: grid1, kinds, pairs: { all, classes } } = await console1;
	const given = (m, what) => {
		const past = m.inputs.flatMap((i) => i.split('\n')).filter((l) => kinds.get(l) === 'read past');
		same(past.join(' '), '', `${what}: fields the program was given that it would read past`);
	};
	const read = (field) => /^(whole|comma)/.test(kinds.get(field.trim()) ?? '');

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
		// The program runs once the amount is one number, to its end or
		// to a comma.
		same(m.runs, runs + (read(amount) ? 1 : 0), `${what}: runs of the program`);
		given(m, what);
		runs = m.runs;
	}

	// The grid, as the amount at the rate 1 and as the rate of the
	// amount 1, one after the other, so that each refusal moves the
	// marks from the other field.  Where the amount is read to its end
	// or to a comma, the program runs once; it is never given a field it
	// would read on past.
	for (const g of grid1) {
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
				marked(m, /^money: (amount|rate) /.exec(want.err)?.slice(1) ?? [], what);
			} else {
				// The program's own words of the field alone where its
				// reading stops inside it (a comma after a number in range
				// among them); where it reads a number and goes on, the
				// field is no number.
				const words = g.kind === 'comma, out of range' ? 'is out of range' :
					/^money: amount (.*)\n$/.exec(g.read.err)?.[1] ?? 'is not a number';
				same(s.alert, `${name} ${words}`, `${what}: alert`);
				same(s.table, null, `${what}: table`);
				same(s.output, '', `${what}: Output`);
				marked(m, [name], what);
			}
			same(m.runs, runs + (read(amount) ? 1 : 0), `${what}: runs of the program`);
			given(m, what);
			runs = m.runs;
		}
	}

	// Pairs, each class with each.
	for (const { a, r, console: c } of all) {
		const what = `pair ${quote(a.t)} ${quote(r.t)}`;
		await tab.eval((a, r) => {
			const $ = (id) => document.getElementById(id);
			$('amount').value = a;
			$('rate').value = r;
			$('pay').click();
		}, a.t, r.t);
		const s = await answered(tab, n);
		n = s.answers;
		const m = await tab.eval(marks);
		if (read(a.t)) {
			// What the console says of the pair; but once the amount is
			// taken, a rate it would read on past is no number.
			const want = r.kind === 'read past' && !/^money: amount /.test(c.err) ?
				{ status: 1, out: '', err: 'money: rate is not a number\n' } : c;
			agrees(s, a.t, r.t, want);
			const at = /^money: (converted amount|amount|rate) /.exec(want.err)?.[1];
			marked(m, at === 'converted amount' ? ['amount', 'rate'] : at ? [at] : [], what);
			same(m.runs, runs + 1, `${what}: runs of the program`);
		} else {
			// The amount refused, as it is alone.
			const alone = grid1.find((g) => g.t === a.t);
			same(s.alert, `amount ${/^money: amount (.*)\n$/.exec(alone.read.err)?.[1] ?? 'is not a number'}`, `${what}: alert`);
			marked(m, ['amount'], what);
			same(m.runs, runs, `${what}: runs of the program`);
		}
		given(m, what);
		runs = m.runs;
	}
	const whole = grid1.filter((g) => g.whole).length;
	const ranges = all.filter(({ a, r }) => [a, r].some((g) => /out of range/.test(g.kind))).length;
	const products = all.filter(({ console: c }) => /^money: converted amount/.test(c?.err)).length;
	console.log(`${engine}: ${situations.length} situations, ${grid.length} fields, ${whole} of them numbers read whole; ` +
		    `${all.length} pairs of the classes ${classes.join(', ')}; ${ranges} with a field out of range, ` +
		    `${products} whose product overflows`);
}
