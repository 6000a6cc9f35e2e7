// What a user sees:
//
// | what | where | promise |
// |---|---|---|
// | the keyboard alone | Tab to each field, type, Enter, Tab to the button | each focus has a ring 2 px or more wide, of 3:1 contrast; a mouse press leaves none |
// | before a press | after load, and while typing | no answer, table, alert or summary |
// | each kind of text | after an answer whose counts differ in width, and a refusal, light and dark | 4.5:1 contrast; the page's background by its scheme; a field's edge 3:1; the alert in a colour of its own |
// | the page's promises | after an answer | a phone's viewport and keyboard, the statuses, the noscript, the policy, the user's font size, aligned figures, the Output's font and scrolling, the manifest and its icons |
// | reflow | the widest answer at 320 px and 1280 px, also with WCAG's text spacing | nothing but the Output's own lines scrolls sideways; screenshots in OUTDIR |
// | scripts off (Chromium: the driver turns them off; Firefox, WebKit: started again with them off), from hosts that send no charset, iso-8859-1 and windows-1251 | the heading, the text and the noscript's reason are seen; no field, button, status or Output; the document's text the same under each charset |
//
// WebKit's driver cannot set the colour scheme, nor make its window 320 px
// wide: there the page is shown in a frame of that width.
import { join } from 'node:path';
import { agrees, answered, check, eachScheme, engine, outdir, pause, press, same, shown } from './harness.mjs';
import { serve } from './host.mjs';

// What is seen of the page, and its text without the scripts' own.
function unscripted() {
	const seen = (e) => !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible';
	const body = document.body.cloneNode(true);
	body.querySelectorAll('script').forEach((e) => e.remove());
	return {
		seen: Object.fromEntries([['heading', 'h1'], ['text', 'main > p'], ['reason', 'noscript p'],
			['amount', '#amount'], ['rate', '#rate'], ['pay', '#pay'], ['state', '#state'],
			['output', '#output'], ['answer', '#answer']].map(([what, sel]) => [what, seen(document.querySelector(sel))])),
		text: body.textContent,
	};
}

function colours() {
	const rgb = (c) => c.match(/[\d.]+/g).map(Number);
	const lum = (c) => c.slice(0, 3).map((v) => v / 255)
		.map((v) => v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)
		.reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);
	const ratio = (a, b) => (Math.max(lum(a), lum(b)) + 0.05) / (Math.min(lum(a), lum(b)) + 0.05);
	const behind = (e) => {
		for (; e; e = e.parentElement) {
			const c = rgb(getComputedStyle(e).backgroundColor);
			if (c.length < 4 || c[3] > 0)
				return c;
		}
		return [255, 255, 255];
	};
	const focused = document.activeElement, ring = getComputedStyle(focused);
	return {
		text: ['h1', 'main > p', 'label', '#amount', '#pay', '#state', '#alert', '#output', 'caption', 'th', 'td']
			.flatMap((sel) => [...document.querySelectorAll(sel)].slice(0, 2))
			.filter((e) => e.checkVisibility?.() ?? e.getClientRects().length > 0)
			.filter((e) => e.textContent.trim() !== '' || e.value)
			.map((e) => [e.id || e.tagName.toLowerCase(), ratio(rgb(getComputedStyle(e).color), behind(e)), 4.5]),
		ring: [focused.id, ring.outlineStyle, parseFloat(ring.outlineWidth),
			ratio(rgb(ring.outlineColor), behind(document.documentElement))],
		// The page's own background, by its luminance; the edge of a
		// field against it (3:1 for a control); and whether the alert
		// stands out from the text in a colour of its own.
		page: lum(behind(document.documentElement)),
		field: parseFloat(getComputedStyle(document.getElementById('amount')).borderTopWidth) > 0 ?
			ratio(rgb(getComputedStyle(document.getElementById('amount')).borderTopColor),
			      behind(document.getElementById('amount'))) : 0,
		alertOwn: getComputedStyle(document.getElementById('alert')).color !==
			getComputedStyle(document.querySelector('main > p')).color,
	};
}

// In the page, after an answer: what the page promises a phone, a screen
// reader, a host and an installer, beyond what the other checks see, as
// [what, holds].
async function promises() {
	const $ = (id) => document.getElementById(id);
	const style = (e) => getComputedStyle(e);
	const manifest = document.querySelector('link[rel=manifest]');
	const app = await fetch(manifest.href).then((r) => r.json());
	const icons = await Promise.all(app.icons.map((i) => fetch(new URL(i.src, manifest.href))
		.then((r) => r.ok)));
	// Where the text of each count ends, not its cell.
	const counts = [...$('table').tBodies[0].rows].map((r) => {
		const range = document.createRange();
		range.selectNodeContents(r.cells[1]);
		return range.getBoundingClientRect().right;
	});
	const csp = document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? '';
	return [
		['the layout is the device\'s width', /width=device-width/.test(
			document.querySelector('meta[name=viewport]')?.content)],
		...['amount', 'rate'].flatMap((id) => [
			[`${id}: no suggestions of earlier input`, $(id).autocomplete === 'off'],
			[`${id}: no capitals, no spelling marks`, $(id).getAttribute('autocapitalize') === 'off' &&
				$(id).spellcheck === false],
			[`${id}: the keyboard's Enter says Go`, $(id).getAttribute('enterkeyhint') === 'go']]),
		['the loading status is announced, and describes the button', $('state').getAttribute('role') === 'status' &&
			$('pay').getAttribute('aria-describedby') === 'state'],
		['the summary is announced', $('summary').getAttribute('role') === 'status'],
		['without JavaScript, the page says why nothing works',
			(document.querySelector('noscript')?.textContent.trim() ?? '') !== ''],
		['the policy is enforced, from the page itself', /default-src 'self'/.test(csp) && /form-action 'none'/.test(csp)],
		['the user\'s font size', style(document.documentElement).fontSize === '16px'],
		['counts in figures of one width, right-aligned', style($('remainder')).fontVariantNumeric.includes('tabular-nums') &&
			counts.length === 6 && counts.every((r) => Math.abs(r - counts[0]) < 1)],
		['the Output in a font of fixed width, its long lines scrolled in it',
			/monospace/.test(style($('output')).fontFamily) && style($('output')).overflowX === 'auto'],
		['the text names the denominations the table shows',
			document.querySelector('main > p').textContent.replace(/\s+/g, ' ').includes('100, 50, 20, 10, 5 and 2')],
		['the manifest, relative, names the app and starts it in its own scope', !manifest.getAttribute('href').startsWith('/') &&
			app.name && app.short_name && app.start_url === './' && app.scope === './' && app.id === './'],
		['the manifest\'s icons, a maskable one among them, are there', icons.every(Boolean) &&
			app.icons.some((i) => i.purpose === 'maskable') && app.icons.some((i) => i.purpose === 'any')],
	];
}

// What a user sees and hears of the page as it stands: each kind of text

// Each kind of text that is seen in a contrast of 4.5:1 or more.
async function looks(tab, what, dark) {
	const c = await tab.eval(colours);
	for (const [e, contrast, need] of c.text)
		check(contrast >= need, `${what}: ${e}: contrast ${contrast.toFixed(2)}, want ${need}`);
	check(dark ? c.page < 0.1 : c.page > 0.8, `${what}: the page's background has luminance ${c.page.toFixed(2)}`);
	check(c.field >= 3, `${what}: a field's edge has contrast ${c.field.toFixed(2)}, want 3`);
	check(c.alertOwn, `${what}: the alert is in the text's colour`);
}

// The answers and refusals each scheme is looked at after: one whose
// counts differ in width, and a refusal.
export const shows = [['123456789', '1'], ['forty', '4.37']];

export default async function seen({ tab, host, url, site, origins }) {
	await tab.goto(url);
	// The keyboard alone: Tab to each input, type, Enter.  Each focus is
	// visible.
	await tab.reload();
	// A focus ring at least 2 px wide, in a colour of contrast 3:1 or
	// more with what is around it.
	const focused = async (id) => {
		const [at, style, width, contrast] = (await tab.eval(colours)).ring;
		check(at === id && style !== 'none' && width >= 2 && contrast >= 3,
		      `Tab: focus is on ${at}, ${style} ${width} px, contrast ${contrast.toFixed(2)}; want ${id}, outlined`);
	};
	// Before any press: no answer, no table, no alert; typing (which
	// starts the page's first run) shows none either.
	const none = async (what) => {
		const s = await tab.eval(shown);
		check(s.answers === 0 && s.output === '' && !s.seen.table && !s.seen.alert && s.summary === '',
		      `${what}: ${JSON.stringify(s)}`);
	};
	await none('after load');
	// Typing starts the page's first run: once it has run (its instance
	// made, and a task after that begun), nothing is shown of it either.
	await tab.eval(() => {
		const instantiate = WebAssembly.instantiate;
		WebAssembly.instantiate = function (...a) {
			WebAssembly.instantiate = instantiate;
			const made = instantiate.apply(this, a);
			made.then(() => setTimeout(() => { window.moneyFirstRun = true; }));
			return made;
		};
	});
	await tab.key('Tab');
	await focused('amount');
	await tab.type('40');
	await tab.key('Tab');
	await focused('rate');
	await tab.type('4.37');
	const deadline = Date.now() + 10000;
	while (!await tab.eval(() => window.moneyFirstRun === true)) {
		if (Date.now() > deadline)
			throw new Error('typing started no run of the program within 10 s');
		await pause(20);
	}
	await none('typed, before the press');
	await tab.key('Enter');
	agrees(await answered(tab, 0), '40', '4.37');
	await tab.key('Tab');
	await focused('pay');
	// A press with the mouse shows no focus ring: that is for the
	// keyboard.
	const clicked = await tab.eval(shown).then((s) => s.answers);
	await tab.eval(() => document.activeElement.blur());
	await tab.click('pay');
	await answered(tab, clicked);
	const [at, style, width] = (await tab.eval(colours)).ring;
	check(at !== 'pay' || style === 'none' || width === 0, `a mouse press leaves a focus ring: ${style} ${width} px`);

	// After an answer and after a refusal, in the light scheme and in the
	// dark one where the driver can set it.
	await eachScheme(tab, async (dark) => {
		for (const [amount, rate] of shows) {
			await press(tab, amount, rate);
			await looks(tab, `${dark ? 'dark' : 'light'}, ${amount} ${rate}`, dark);
			if (amount !== 'forty' && !dark)
				for (const [what, holds] of await tab.eval(promises))
					check(holds, `the page: ${what}`);
		}
	});

	// The widest answer, at 320 px and at 1280 px: nothing needs
	// scrolling sideways.  A window that cannot be made 320 px wide
	// (MiniBrowser's) shows the page in a frame of that width.
	const widest = () => press(tab, '1.30438176e+19', '2.60876352e+19');
	await widest();
	for (const width of [320, 1280]) {
		await tab.size(width, 900);
		const framed = await tab.eval(() => window.innerWidth) !== width;
		if (framed) {
			if (!tab.inFrame)
				throw new Error(`the window cannot be made ${width} px wide`);
			await tab.goto(`${host.origin}/narrow.html?frame=${width}`);
			await tab.inFrame(true);
			await widest();
		} else if ((await tab.eval(shown)).table === null) {
			await widest();	// the page was loaded again after a frame
		}
		const [scroll, client, inner] = await tab.eval(() =>
			[document.documentElement.scrollWidth, document.documentElement.clientWidth, window.innerWidth]);
		same(inner, width, `${width} px: the page's width`);
		check(scroll <= client, `${width} px: the page is ${scroll} px wide, its window ${client}`);
		// With the text spacing a user may set (WCAG 1.4.12), still
		// nothing but the Output's own lines scrolls sideways.
		const spaced = await tab.eval(() => {
			for (const e of document.querySelectorAll('*')) {
				e.style.lineHeight = '1.5';
				e.style.letterSpacing = '0.12em';
				e.style.wordSpacing = '0.16em';
				if (e.tagName === 'P')
					e.style.marginBottom = '2em';
			}
			const right = Math.max(...[...document.querySelectorAll('main *')]
				.filter((e) => !e.closest('output')).map((e) => e.getBoundingClientRect().right));
			const r = [document.documentElement.scrollWidth, document.documentElement.clientWidth, right];
			for (const e of document.querySelectorAll('*'))
				e.removeAttribute('style');
			return r;
		});
		check(spaced[0] <= spaced[1] && spaced[2] <= spaced[1] + 0.5,
		      `${width} px, text spaced: the page is ${spaced[0]} px wide, its content ${spaced[2]}, its window ${spaced[1]}`);
		if (framed)
			await tab.inFrame(false);
		await tab.screenshot(join(outdir, `${engine}-${width}.png`), framed);
		if (framed)
			await tab.goto(url);
	}

	// Scripts off: only what is true is shown.
	if (!await tab.scripting(false)) {
		console.log(`${engine}: scripts cannot be turned off`);
		return;
	}
	let text;
	try {
		for (const profile of ['no-store', 'iso-8859-1', 'windows-1251']) {
			const other = await serve(site, profile);
			origins.push(other.origin);
			await tab.goto(`${other.origin}/`);
			const s = await tab.eval(unscripted);
			const want = { heading: true, text: true, reason: true, amount: false, rate: false, pay: false,
				       state: false, output: false, answer: false };
			const wrong = Object.keys(want).filter((k) => s.seen[k] !== want[k]);
			check(wrong.length === 0, `scripts off, ${profile}: ${wrong.map((k) => `${k} is ${want[k] ? 'not ' : ''}seen`).join(', ')}`);
			text ??= s.text;
			const at = [...s.text].findIndex((c, i) => c !== text[i]);
			check(s.text === text, `scripts off, ${profile}: the text differs from that with no charset at ${at}: ${JSON.stringify(s.text.slice(at - 20, at + 20))}`);
			check(s.text.includes('Loading the program\u2026'), `scripts off, ${profile}: no "Loading the program\u2026" in the document's text`);
			await other.stop();
		}
	} finally {
		await tab.scripting(true);
	}
}
