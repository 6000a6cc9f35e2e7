// What a user sees:
//
// | what | where | promise |
// |---|---|---|
// | the keyboard alone | Tab to each field, type, Enter, Tab to the button | each focus has a ring 2 px or more wide, of 3:1 contrast; a mouse press leaves none |
// | before a press | after load, and while typing | no answer, table, alert or summary |
// | each kind of text | while the program loads, after an answer whose counts differ in width, and a refusal, light and dark | 4.5:1 contrast; the page's background by its scheme; a field's edge 3:1; the alert in a colour of its own; the refused field's border 2 px or more, wider than another's, 3:1; the theme colour the scheme's own |
// | the page's promises | after an answer, under a path of its own on a host with nothing at its root | a phone's viewport and a keyboard with signs and the point, the statuses, the noscript, the policy (an injected style, base or object has no effect), aligned figures, the Output's font and scrolling, the manifest, its icons (of their declared types and sizes), names, description and colours the page's, a home-screen icon without it, a theme colour for each scheme |
// | the user's font size | a default of 16 px and of 20 px (not WebKit) | the page's text is that size |
// | on a phone | 360 × 640 and 360 × 300, after an answer and a refusal, pressed at the top | the answer, or the alert, brought into view as far as it fits; not moved when in view already, pressed with the button, though a refused field is then out of sight; at once, with no motion, for a user who asks for less (not WebKit) |
// | reflow | the widest answer at 320 px, at 320 px with 200% text and at 1280 px, also with WCAG's text spacing | nothing but the Output's own lines scrolls sideways; no word or number broken inside |
// | scripts off (Chromium: the driver turns them off; Firefox, WebKit: started again with them off), from hosts that send no charset, iso-8859-1 and windows-1251 | the heading, the text and the noscript's reason are seen; no field, button, status or Output; the document's text the same under each charset |
// | screenshots in OUTDIR | 360 × 640, 360 × 300, 320 px, 320 px at 200%, 1280 px; dark (not WebKit) | |
//
// WebKit's driver cannot set the colour scheme, the font size or less
// motion, nor make its window 360 px wide or 640 px high: there the page
// is shown in a frame of the size.
import { inflateSync } from 'node:zlib';
import { agrees, answered, check, eachScheme, engine, fill, open, press, same, shot, shown, shows, sized, until, waitFor } from './harness.mjs';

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
		// Each field's border, narrowest side first, and its contrast
		// with what is behind the field; and whether it is refused.
		borders: ['amount', 'rate'].map((id) => {
			const e = document.getElementById(id), style = getComputedStyle(e);
			const sides = ['Top', 'Right', 'Bottom', 'Left'];
			return { id, refused: e.getAttribute('aria-invalid') === 'true',
				 width: Math.min(...sides.map((side) => parseFloat(style[`border${side}Width`]))),
				 contrast: Math.min(...sides.map((side) => ratio(rgb(style[`border${side}Color`]), behind(e)))) };
		}),
		// The theme colours that apply in this scheme, by luminance.
		theme: [...document.querySelectorAll('meta[name=theme-color]')]
			.filter((m) => !m.media || matchMedia(m.media).matches).map((m) => {
				const probe = document.createElement('i');
				probe.style.color = m.content;
				document.body.append(probe);
				const l = lum(rgb(getComputedStyle(probe).color));
				probe.remove();
				return l;
			}),
	};
}

// In the page, after an answer: what the page promises a phone, a screen
// reader, a host and an installer, beyond what the other checks see, as
// [what, holds]; injected is what inject() found.
async function promises(injected) {
	const $ = (id) => document.getElementById(id);
	const style = (e) => getComputedStyle(e);
	const manifest = document.querySelector('link[rel=manifest]');
	const app = await fetch(manifest.href).then((r) => r.json());
	// Each icon there, of the type the manifest declares, and of its
	// declared size: a raster one decoded, a vector one of any size.  An
	// installer takes an icon at its word.
	const icons = await Promise.all(app.icons.map((i) => fetch(new URL(i.src, manifest.href))
		.then(async (r) => r.ok && r.headers.get('Content-Type') === i.type && (i.type === 'image/svg+xml' ?
			i.sizes === 'any' : await createImageBitmap(await r.blob()).then((b) => `${b.width}x${b.height}` === i.sizes)))
		.catch(() => false)));
	// The icon a phone that reads no manifest puts on its home screen.
	const touch = document.querySelector('link[rel=apple-touch-icon]');
	const touchIcon = touch && await fetch(touch.href).then((r) => r.ok && r.blob())
		.then((b) => b && createImageBitmap(b)).then((i) => i?.width === 180 && i.height === 180, () => false);
	// Where the text of each count ends, not its cell.
	const counts = [...$('table').tBodies[0].rows].map((r) => {
		const range = document.createRange();
		range.selectNodeContents(r.cells[1]);
		return range.getBoundingClientRect().right;
	});
	const csp = document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? '';
	// A colour as the page computes it; the theme colour for a scheme.
	const colour = (c) => {
		const probe = document.createElement('i');
		probe.style.color = c;
		document.body.append(probe);
		const got = style(probe).color;
		probe.remove();
		return got;
	};
	const theme = (media) => document.querySelector(`meta[name=theme-color][media="${media}"]`)?.content;
	return [
		['the layout is the device\'s width, and the height above a phone\'s keyboard', /width=device-width/.test(
			document.querySelector('meta[name=viewport]')?.content) && /interactive-widget=resizes-content/.test(
			document.querySelector('meta[name=viewport]')?.content)],
		...['amount', 'rate'].flatMap((id) => [
			// A number may have a sign, a point and an exponent: a
			// phone's numeric keypad lacks some of them.
			[`${id}: a keyboard with letters, signs and the point`, $(id).type === 'text' &&
				['', 'text'].includes($(id).getAttribute('inputmode') ?? '')],
			[`${id}: no suggestions of earlier input`, $(id).autocomplete === 'off'],
			[`${id}: no capitals, no spelling marks`, $(id).getAttribute('autocapitalize') === 'off' &&
				$(id).spellcheck === false],
			[`${id}: the keyboard's Enter says Go`, $(id).getAttribute('enterkeyhint') === 'go']]),
		// Announced when it changes, and no control's description, which a
		// screen reader would read at each focus of it.
		['the status is announced when it changes, and describes no control', $('state').getAttribute('role') === 'status' &&
			!document.querySelector('[aria-describedby~="state"]')],
		['the summary is announced', $('summary').getAttribute('role') === 'status'],
		['a summary for search results and link previews, and for an installer, naming the denominations',
			[document.querySelector('meta[name=description]')?.content, app.description]
				.every((d) => (d ?? '').includes('100, 50, 20, 10, 5 and 2'))],
		['without JavaScript, the page says why nothing works',
			(document.querySelector('noscript')?.textContent.trim() ?? '') !== ''],
		['the policy is enforced, from the page itself', /default-src 'self'/.test(csp) && /form-action 'none'/.test(csp)],
		...Object.entries(injected).map(([what, applies]) => [`an injected ${what} has no effect`, !applies]),
		['counts in figures of one width, right-aligned', style($('remainder')).fontVariantNumeric.includes('tabular-nums') &&
			counts.length === 6 && counts.every((r) => Math.abs(r - counts[0]) < 1)],
		['the Output in a font of fixed width, its long lines scrolled in it',
			/monospace/.test(style($('output')).fontFamily) && style($('output')).overflowX === 'auto'],
		['the text names the denominations the table shows',
			document.querySelector('main > p').textContent.replace(/\s+/g, ' ').includes('100, 50, 20, 10, 5 and 2')],
		['the manifest, relative, names the app and starts it in its own scope', !manifest.getAttribute('href').startsWith('/') &&
			app.name && app.short_name && app.start_url === './' && app.scope === './' && app.id === './'],
		// The name under an installed app's icon is the page's own.
		['the app is called as the page is', app.name === document.title && app.short_name === document.title],
		['a home-screen icon for a phone that reads no manifest, there, an image of 180 × 180', touchIcon],
		['the manifest\'s icons, a maskable one among them, are there, each of its declared type and size', icons.every(Boolean) &&
			app.icons.some((i) => i.purpose === 'maskable') && app.icons.some((i) => i.purpose === 'any')],
		// An installed app starts on the page's own background, under the
		// page's own theme colour (the light scheme's: a manifest has one).
		['the manifest\'s background is the page\'s', colour(app.background_color) ===
			style(document.documentElement).backgroundColor],
		['the manifest\'s theme colour is the page\'s', colour(app.theme_color) ===
			colour(theme('(prefers-color-scheme: light)'))],
		['a theme colour for each scheme', theme('(prefers-color-scheme: light)') !== undefined &&
			theme('(prefers-color-scheme: dark)') !== undefined &&
			colour(theme('(prefers-color-scheme: light)')) !== colour(theme('(prefers-color-scheme: dark)'))],
	];
}

// What a style, a base and an object added to the page (by a host, or by
// markup injected into it) would do, each then taken out again: whether
// the style applies, the base moves where the page's relative URLs go,
// the object loads.
async function inject() {
	const add = (tag, props) => document.head.appendChild(Object.assign(document.createElement(tag), props));
	const style = add('style', { textContent: 'h1 { letter-spacing: 7px; }' });
	const styled = getComputedStyle(document.querySelector('h1')).letterSpacing === '7px';
	style.remove();
	const base = add('base', { href: '/elsewhere/' });
	const based = document.baseURI !== location.href;
	base.remove();
	// Loaded, or refused by the policy (Firefox and WebKit may fire no
	// error for it).
	const object = document.createElement('object');
	const loaded = await new Promise((done) => {
		object.addEventListener('load', () => done(true));
		object.addEventListener('error', () => done(false));
		document.addEventListener('securitypolicyviolation', (e) => e.effectiveDirective === 'object-src' && done(false));
		Object.assign(object, { type: 'image/svg+xml', data: 'icon.svg' });
		document.body.append(object);
	});
	object.remove();
	return { style: styled, base: based, object: loaded };
}


// Each kind of text that is seen in a contrast of 4.5:1 or more.
async function looks(tab, what, dark) {
	const c = await tab.eval(colours);
	for (const [e, contrast, need] of c.text)
		check(contrast >= need, `${what}: ${e}: contrast ${contrast.toFixed(2)}, want ${need}`);
	check(dark ? c.page < 0.1 : c.page > 0.8, `${what}: the page's background has luminance ${c.page.toFixed(2)}`);
	check(c.field >= 3, `${what}: a field's edge has contrast ${c.field.toFixed(2)}, want 3`);
	check(c.alertOwn, `${what}: the alert is in the text's colour`);
	// A refused field is seen without telling colours apart: its border
	// is 2 px or more, wider than a field's that is not, and 3:1 against
	// the background.
	const [plain] = c.borders.filter((b) => !b.refused);
	for (const b of c.borders.filter((b) => b.refused))
		check(b.width >= 2 && b.width >= (plain?.width ?? 0) + 1 && b.contrast >= 3,
		      `${what}: the refused ${b.id}'s border is ${b.width} px, contrast ${b.contrast.toFixed(2)}; ` +
		      `want 2 px or more, wider than ${plain?.width} px, 3:1`);
	// One theme colour for the scheme, of its own lightness.
	check(c.theme.length === 1 && (dark ? c.theme[0] < 0.1 : true),
	      `${what}: the theme colours that apply have luminance ${c.theme.map((l) => l.toFixed(2))}`);
}

// The keyboard alone: Tab to each input, type, Enter.  Each focus is
// visible.
async function keyboard({ tab, url }) {
	await tab.goto(url);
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
	await until(tab, () => window.moneyFirstRun === true, 'typing started no run of the program');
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
}

// After an answer and after a refusal, in the light scheme and in the
// dark one where the driver can set it.
// And while the program loads, with the status's words: on a host of
// its own, which holds the module back.
async function texts({ tab, url, site, serve }) {
	await eachScheme(tab, async (dark) => {
		const scheme = dark ? 'dark' : 'light';
		const loading = await serve(site);
		loading.hold = 'module';
		await open(tab, `${loading.origin}/`);
		await looks(tab, `${scheme}, loading`, dark);
		loading.release();
		await loading.stop();
		await tab.goto(url);
		for (const [amount, rate] of shows) {
			await press(tab, amount, rate);
			await looks(tab, `${scheme}, ${amount} ${rate}`, dark);
			if (amount !== 'forty' && dark)
				await shot(tab, 'dark');
		}
	});
}

// The page's promises, under a path of its own on a host that has
// nothing at its root.
async function promised({ tab, site, serve }) {
	const sub = await serve(site);
	sub.sites = { '/money/': site };
	await tab.goto(`${sub.origin}/money/`);
	await press(tab, ...shows[0]);
	for (const [what, holds] of await tab.eval(promises, await tab.eval(inject)))
		check(holds, `the page: ${what}`);
	await sub.stop();
}

// The user's font size, whatever it is: the page's text follows it.
async function fontSize({ tab, url }) {
	await tab.goto(url);
	for (const font of [20, 16]) {
		if (!await tab.fontSize(font)) {
			console.log(`${engine}: the default font size cannot be set to ${font} px`);
			continue;
		}
		same(await tab.eval(() => ['html', 'label', '#amount', '#pay'].map((q) =>
			getComputedStyle(document.querySelector(q)).fontSize).join()), Array(4).fill(`${font}px`).join(),
		     `a default font size of ${font} px: the root's, a label's, a field's and the button's`);
	}
}

// In the page, after an answer: how its table is laid out.  Each row's
// header and count on one line or two; where each count's text ends (its
// last digit); and, in two lines, whether a line is drawn between a header
// and its count, and whether the remainder's line is above its header.
function rows() {
	const table = document.getElementById('table');
	const all = [...table.tBodies[0].rows, table.tFoot.rows[0]];
	const end = (cell) => {
		const r = document.createRange();
		r.selectNodeContents(cell);
		return r.getBoundingClientRect().right;
	};
	const px = (e, side) => parseFloat(getComputedStyle(e)[`border${side}Width`]);
	return {
		oneLine: all.every((r) => Math.abs(r.cells[0].getBoundingClientRect().top - r.cells[1].getBoundingClientRect().top) < 1),
		ends: all.map((r) => end(r.cells[1])),
		between: all.filter((r) => px(r.cells[0], 'Bottom') > 0 || px(r.cells[1], 'Top') > 0).map((r) => r.cells[0].textContent),
		remainderAbove: px(table.tFoot.rows[0].cells[0], 'Top') > 0,
	};
}

// On a phone: the answer, or the alert, brought into view; at a phone's
// 360 px with the user's own text size, each row of the table on one line.
async function onPhone(t) {
	const { tab, url } = t;
	await tab.goto(url);
	const widest = () => press(tab, '1.30438176e+19', '2.60876352e+19');
	await sized(t, { width: 360, height: 640 }, async () => {
		await widest();
		check((await tab.eval(rows)).oneLine, '360 px: a row of the table is two lines');
	});
	await phone(tab, (size, f) => sized(t, size, f), widest);
}

// In the page as it is printed: each kind of text's colour, and what of
// it is laid out.
function printedLook() {
	const shownAt = (e) => e.getClientRects().length > 0;
	return {
		colours: ['h1', 'main > p', 'label', '#amount', '#rate', '#output', '#alert', 'caption', 'th', 'td']
			.flatMap((sel) => [...document.querySelectorAll(sel)].slice(0, 2)).filter(shownAt)
			.map((e) => `${e.id || e.tagName.toLowerCase()} ${getComputedStyle(e).color}`),
		shown: Object.fromEntries(['amount', 'rate', 'output', 'pay', 'state', 'retry']
			.map((id) => [id, shownAt(document.getElementById(id))])),
	};
}

// The text a PDF shows, run by run, with the colour it is filled with
// (r g b, 0 to 1): its content streams, as Firefox writes them, set the
// colour with rg and show the text with Tj and TJ.
function textRuns(pdf) {
	const raw = pdf.toString('latin1'), runs = [];
	for (const m of raw.matchAll(/stream\r?\n/g)) {
		const start = m.index + m[0].length;
		let text;
		try {
			text = inflateSync(pdf.subarray(start, raw.indexOf('endstream', start))).toString('latin1');
		} catch {
			continue;
		}
		let fill = [0, 0, 0];
		for (const op of text.matchAll(/([\d.]+) ([\d.]+) ([\d.]+) rg\b|([\d.]+) g\b|\(((?:\\.|[^\\)])*)\)\s*Tj|\[((?:\\.|[^\]])*)\]\s*TJ/g)) {
			if (op[1])
				fill = [op[1], op[2], op[3]].map(Number);
			else if (op[4])
				fill = [op[4], op[4], op[4]].map(Number);
			else
				runs.push({ fill, text: op[5] ?? [...op[6].matchAll(/\(((?:\\.|[^\\)])*)\)/g)].map((p) => p[1]).join('') });
		}
	}
	return runs;
}

// Printed, with the browser's backgrounds off, from either scheme: the
// fields and the answer in black on white, the button and the status left
// out.  In Chromium the print style itself; in Firefox the PDF it prints.
async function printed({ tab, url }) {
	await tab.goto(url);
	if (!tab.media && !tab.pdf) {
		console.log(`${engine}: the page cannot be printed by the driver`);
		return;
	}
	await eachScheme(tab, async (dark) => {
		for (const [amount, rate] of shows) {
			const what = `printed, ${dark ? 'dark' : 'light'}, ${amount} ${rate}`;
			await press(tab, amount, rate);
			if (tab.media) {
				await tab.media('print');
				try {
					const look = await tab.eval(printedLook);
					const grey = look.colours.filter((c) => !c.endsWith(' rgb(0, 0, 0)'));
					same(grey.join(', '), '', `${what}: text not black`);
					same(JSON.stringify(look.shown), JSON.stringify({ amount: true, rate: true, output: true,
						pay: false, state: false, retry: false }), `${what}: what is printed`);
				} finally {
					await tab.media(null);
				}
			} else {
				const runs = textRuns(await tab.pdf());
				const text = runs.map((r) => r.text).join(' ');
				const pale = runs.filter((r) => Math.max(...r.fill) > 0.2);
				same(pale.map((r) => `${JSON.stringify(r.text)} in ${r.fill.join(' ')}`).join(', '), '', `${what}: text not black`);
				check(['money', 'Amount', 'Rate', 'Output'].every((w) => text.includes(w)) && !/Pay out|Loading/.test(text),
				      `${what}: what is printed: ${JSON.stringify(text.slice(0, 300))}`);
			}
		}
	});
}

// A phone held sideways, its keyboard up: a refusal shows the refused
// field and the alert's words together; an answer is brought to its top.
async function sideways(t) {
	const { tab, url } = t;
	await tab.goto(url);
	// In the window: whether the first field marked invalid and the alert
	// are both seen, or, after an answer, where the answer's top is.
	const seen = () => {
		const field = document.querySelector('[aria-invalid="true"]');
		const inView = (e) => { const r = e.getBoundingClientRect(); return r.top >= -0.5 && r.bottom <= innerHeight + 0.5; };
		return { field: field?.id, both: !!field && inView(field) && inView(document.getElementById('alert')),
			 top: document.getElementById('answer').getBoundingClientRect().top,
			 wide: document.documentElement.scrollWidth > document.documentElement.clientWidth };
	};
	await sized(t, { width: 740, height: 170 }, async () => {
		for (const [amount, rate, want] of [['forty', '4.37', 'amount'], ['40', 'four', 'rate'], ['1e30', '1e30', 'amount'],
						    ['1.30438176e+19', '2.60876352e+19', null]]) {
			// Pressed from the end of the page, where the last answer's
			// end was read.
			const what = `740 × 170, ${amount} ${rate}`;
			const before = await tab.eval(shown).then((s) => s.answers);
			await fill(tab, 'amount', amount);
			await fill(tab, 'rate', rate);
			await tab.eval(() => scrollTo(0, document.documentElement.scrollHeight));
			await tab.key('Enter');
			await answered(tab, before);
			// Scrolled smoothly: once it holds, or once the wait is over.
			const at = await waitFor(async () => {
				const w = await tab.eval(seen);
				return (want ? w.both : Math.abs(w.top) <= 0.5) && w;
			}, 'in view').catch(() => tab.eval(seen));
			if (want) {
				same(at.field, want, `${what}: the field marked invalid`);
				check(at.both, `${what}: the refused field and the alert are not both in view`);
			} else {
				check(Math.abs(at.top) <= 0.5, `${what}: the answer's top is at ${at.top.toFixed(0)} px`);
			}
			check(!at.wide, `${what}: the page scrolls sideways`);
		}
	});
}

// The widest answer, at 320 px, at 320 px with 200% text and at 1280
// px: nothing needs scrolling sideways, and no word or number is
// broken inside.
async function reflow(t) {
	const { tab, url } = t;
	await tab.goto(url);
	const widest = () => press(tab, '1.30438176e+19', '2.60876352e+19');
	const overflows = [];
	for (const size of [{ width: 320 }, { width: 320, text: 200 }, { width: 1280 }]) {
		const name = `${size.width} px${size.text ? ` at ${size.text}% text` : ''}`;
		await sized(t, size, async (framed) => {
			await widest();
			const [scroll, client] = await tab.eval(() =>
				[document.documentElement.scrollWidth, document.documentElement.clientWidth]);
			check(scroll <= client, `${name}: the page is ${scroll} px wide, its window ${client}`);
			if (size.width === 320 && size.text) {
				// Two lines a row: the counts aligned by their last digit, no
				// line between a header and its count, the remainder's line
				// above its header.
				const r = await tab.eval(rows);
				check(!r.oneLine, `${name}: each row of the table is one line`);
				check(r.ends.every((x) => Math.abs(x - r.ends[0]) < 1), `${name}: the counts end at ${r.ends.map((x) => x.toFixed(0))} px`);
				same(r.between.join(), '', `${name}: a line between a header and its count`);
				check(r.remainderAbove, `${name}: no line above the remainder`);
			}
			if (size.width === 320) {
				overflows.push(await reach(tab, name));
				// Left at the end of its lines, as a reader of a long
				// answer leaves it, the Output shows the next answer from
				// their start.
				await tab.eval(() => { const o = document.getElementById('output'); o.scrollLeft = o.scrollWidth; });
				await widest();
				same(await tab.eval(() => document.getElementById('output').scrollLeft), 0,
				     `${name}: the next answer, after the last was scrolled to its end: the Output scrolled by`);
			}
			const words = await tab.eval(broken);
			check(words.length === 0, `${name}: words broken inside: ${words.join(' ')}`);
			// With the text spacing a user may set (WCAG 1.4.12), still
			// nothing but the Output's own lines scrolls sideways.
			const spaced = await tab.eval(() => {
				// Put back as they were through the CSSOM: the page's
				// policy ignores a style attribute that is set.
				const kept = new Map();
				for (const e of document.querySelectorAll('*')) {
					kept.set(e, e.style.cssText);
					e.style.lineHeight = '1.5';
					e.style.letterSpacing = '0.12em';
					e.style.wordSpacing = '0.16em';
					if (e.tagName === 'P')
						e.style.marginBottom = '2em';
				}
				const right = Math.max(...[...document.querySelectorAll('main *')]
					.filter((e) => !e.closest('output')).map((e) => e.getBoundingClientRect().right));
				const r = [document.documentElement.scrollWidth, document.documentElement.clientWidth, right];
				for (const [e, style] of kept)
					e.style.cssText = style;
				return r;
			});
			check(spaced[0] <= spaced[1] && spaced[2] <= spaced[1] + 0.5,
			      `${name}, text spaced: the page is ${spaced[0]} px wide, its content ${spaced[2]}, its window ${spaced[1]}`);
			await shot(tab, `${size.width}${size.text ? `-text${size.text}` : ''}`, framed);
		});
	}
	check(overflows.includes(true), 'at 320 px the widest answer overflows the Output: nothing shows it reached');
}

// Scripts off: only what is true is shown.
async function scriptsOff({ tab, site, serve }) {
	if (!await tab.scripting(false)) {
		console.log(`${engine}: scripts cannot be turned off`);
		return;
	}
	let text;
	try {
		for (const profile of ['no-store', 'iso-8859-1', 'windows-1251']) {
			const other = await serve(site, profile);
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

export default [['the keyboard alone', keyboard], ['each kind of text', texts],
	['the page\'s promises', promised], ['the user\'s font size', fontSize],
	['on a phone', onPhone], ['a phone held sideways', sideways], ['printed', printed], ['reflow', reflow],
	['scripts off', scriptsOff]];

// In the page: the words of its text, but the Output's, that are on more
// than one line, broken inside.
function broken() {
	const words = [];
	const walker = document.createTreeWalker(document.querySelector('main'), NodeFilter.SHOW_TEXT);
	for (let n; (n = walker.nextNode());) {
		if (n.parentElement.closest('output, .unseen') || !n.parentElement.checkVisibility?.() &&
		    !n.parentElement.getClientRects().length)
			continue;
		for (const m of n.data.matchAll(/\S+/g)) {
			const r = document.createRange();
			r.setStart(n, m.index);
			r.setEnd(n, m.index + m[0].length);
			const lines = new Set([...r.getClientRects()].filter((b) => b.width > 0).map((b) => Math.round(b.bottom)));
			if (lines.size > 1)
				words.push(m[0]);
		}
	}
	return words;
}

// Where the answer section is in the window: in view as far as it fits
// (whole, or from its top where it is higher than the window); and
// whether the alert, when there is one, is in view.
function where() {
	const r = document.getElementById('answer').getBoundingClientRect();
	const alert = document.getElementById('alert').getBoundingClientRect();
	const fits = r.height <= innerHeight + 0.5;
	return { y: scrollY, top: r.top, bottom: r.bottom, height: innerHeight,
		 inView: fits ? r.top >= -0.5 && r.bottom <= innerHeight + 0.5 : Math.abs(r.top) <= 0.5,
		 alert: alert.height === 0 || alert.top >= -0.5 && alert.bottom <= innerHeight + 0.5 };
}

// On a phone, 360 px wide, with the window the whole screen and with a
// keyboard up (300 px): pressed at the top of the page, the answer, or a
// refusal, comes into view as far as it fits.  For a user who asks for
// less motion it is there at once, as the answer is shown, and pressed
// again with it in view, the page does not move.  (Smooth scrolling takes
// frames to start, so that only where it is not used can a page that
// stays be told from one that has yet to move.)
async function phone(tab, at, widest) {
	// The page's scroll as the next answer is shown, after a press.
	const pressed = () => tab.eval(() => new Promise((done) => {
		const answer = document.getElementById('answer'), n = Number(answer.dataset.answers);
		const o = new MutationObserver(() => {
			if (Number(answer.dataset.answers) > n) {
				o.disconnect();
				done(scrollY);
			}
		});
		o.observe(answer, { attributes: true });
		document.getElementById('form').requestSubmit();
	}));
	for (const reduce of [false, true]) {
		if (!await tab.motion(reduce)) {
			console.log(`${engine}: less motion cannot be asked for`);
			continue;
		}
		for (const height of [640, 300]) {
			await at({ width: 360, height }, async (framed) => {
				for (const [amount, rate] of [['1.30438176e+19', '2.60876352e+19'], ['forty', '4.37']]) {
					const what = `360 × ${height}${reduce ? ', less motion' : ''}, ${amount} ${rate}`;
					await tab.eval(() => scrollTo(0, 0));
					await fillIn(tab, amount, rate);
					// At a typist's pace: the press comes after the frames
					// that follow the last key.  Firefox scrolls the caret
					// into view in the frame after a key; a press before
					// it (a scanner's Enter) is answered, and then Firefox
					// scrolls back to the caret, 100 px up at 360 × 300.
					await tab.eval(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
					const shownAt = await pressed();
					// Where the page is at once, or, scrolled smoothly, once
					// the answer has come into view (or once the wait is over).
					let w = await tab.eval(where);
					if (!reduce)
						await waitFor(async () => (w = await tab.eval(where)).inView && w.alert, 'in view').catch(() => {});
					check(w.inView && w.alert, `${what}: the answer is at ${w.top.toFixed(0)}..${w.bottom.toFixed(0)} px ` +
					      `of a window ${w.height} px high`);
					if (reduce) {
						// At once: where it ends, but for a pixel that
						// Firefox may settle by after the answer's layout.
						check(Math.abs(shownAt - w.y) <= 1,
						      `${what}: the scroll as the answer is shown: got ${shownAt}, want ${w.y}`);
						// Moved to the middle of the window, where it
						// fits (with room below the page to move it), and
						// pressed again with the button, which takes the
						// focus from the field: the page stays, though a
						// refused field out of sight is focused.
						const y = await tab.eval(() => {
							document.getElementById('pay').focus({ preventScroll: true });
							document.body.style.paddingBottom = '100vh';
							const r = document.getElementById('answer').getBoundingClientRect();
							if (r.height < innerHeight)
								scrollBy(0, Math.round(r.top - (innerHeight - r.height) / 2));
							return scrollY;
						});
						same(await pressed(), y, `${what}: pressed again, in view, the page's scroll`);
						same(await tab.eval(() => {
							const after = scrollY;
							document.body.style.paddingBottom = '';
							return after;
						}), y,
						     `${what}: pressed again, in view, the page's scroll after`);
					}
					if (!reduce && amount !== 'forty')
						await shot(tab, `360x${height}`, framed, false);
				}
				if (!reduce) {
					await widest();
					await reach(tab, `360 × ${height}`);
				}
			});
		}
	}
	await tab.motion(false);
}

// The Output, reached with the keyboard: Tab from the button to it; and
// where its widest line overflows it, an arrow scrolls it.
async function reach(tab, what) {
	await tab.eval(() => document.getElementById('pay').focus());
	await tab.key('Tab');
	same(await tab.eval(() => document.activeElement.id), 'output', `${what}: Tab from the button`);
	if (!await tab.eval(() => { const o = document.getElementById('output'); return o.scrollWidth > o.clientWidth; }))
		return false;
	await tab.key('ArrowRight');
	await until(tab, () => document.getElementById('output').scrollLeft > 0,
		`${what}: an arrow key scrolls the Output`).catch((e) => check(false, e.message));
	return true;
}

// Fills the fields as a user types them, without pressing.
async function fillIn(tab, amount, rate) {
	await fill(tab, 'amount', amount);
	await fill(tab, 'rate', rate);
}
