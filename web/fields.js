// How the page reads its two fields: what it gives the program, and what
// it refuses itself, in the program's words.  money.js runs the program;
// web/tests/reading.mjs runs this module under Node against the console
// program, over every kind of field.
//
// The program reads a number up to the first character that cannot
// continue it, wherever its line ends: "1.2.3" would be the amount 1.2
// and the rate .3.  So the page gives the program a field, trimmed, only
// if the program would read it to its end, or to a comma, which it
// refuses; it refuses any other field itself.  Range is the program's to
// judge, before a comma and before anything of the rate, as the console
// does: only the program knows the float range exactly, for a number of
// any length, and the run this takes for a refused rate is about half a
// millisecond of the press (bench/page.mjs press).

// What the page does with the fields amount and rate, as typed: either
// its own refusal ({ result }), or the standard input to run the program
// on and what to make of the program's result ({ input, settle }).  The
// program judges the amount's range and comma, then the rate, then the
// product, in that order.  A rate it would read on past is not given to
// it: the amount alone is, and the page refuses the rate if the program
// takes the amount.
export function plan(amount, rate) {
	amount = amount.trim();
	rate = rate.trim();
	const a = reading('amount', amount), r = reading('rate', rate);
	if (a.refusal)
		return { result: refused(a.refusal) };
	return {
		input: r.past ? `${amount}\n` : `${amount}\n${rate}\n`,
		settle: (result) => r.past && result.err === 'money: rate is missing\n' ? refused(r.refusal) : result,
	};
}

// The fields that err, the program's or the page's message, names: the
// converted amount's overflow is the pair's; no message names none.
export function faulted(err) {
	const fault = /^money: (converted amount|amount|rate) /.exec(err)?.[1];
	return fault === 'converted amount' ? ['amount', 'rate'] : fault ? [fault] : [];
}

const refused = (fault) => ({ status: 1, out: '', err: `money: ${fault}\n` });

// How the program reads the field called name, trimmed to t: {} when to
// its end or to a comma; otherwise the refusal, and whether the program
// would read a number and then on past it (past).  The steps are
// scan()'s in money.cpp: a sign, digits with at most one point, then an
// exponent only after a digit.
function reading(name, t) {
	if (t === '')
		return { refusal: `${name} is missing` };
	const [mantissa, digits] = /^[+-]?(\d*(?:\.\d*)?)/.exec(t);
	let end = mantissa.length, whole = /\d/.test(digits);
	if (whole) {
		const [exp, expDigits] = /^(?:[eE][+-]?(\d*))?/.exec(t.slice(end));
		end += exp.length;
		whole = !exp || expDigits !== '';
	}
	// The program words a comma where it stops as a decimal comma.
	const comma = t[end] === ',';
	if (!whole)
		return { refusal: `${name} is not a number${comma ? ' (the decimal point is a full stop)' : ''}` };
	if (end === t.length || comma)
		return {};
	return { refusal: `${name} is not a number`, past: true };
}
