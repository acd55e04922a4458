// The news widget: feeds per mode and language, the headlines read from a feed,
// and hostile feeds that must show as text or be refused, never run.
'use strict';
process.env.TZ = 'Europe/Amsterdam';

const { test, describe } = require('node:test');
const assert = require('node:assert/strict');
const { infoPage, fixture } = require('./info-page.js');

const feedAnswer = (body, status = 200) => (url) => (url.includes('feeds.') ? { status, body } : { status: 404, body: '' });

describe('news feeds', () => {
  test('each mode and language has its own feed and source line', async () => {
    const p = await infoPage();
    const cases = [
      ['rivori', 'nl', 'https://feeds.nos.nl/nosnieuwsalgemeen', 'NOS'],
      ['rivori', 'en', 'https://feeds.bbci.co.uk/news/rss.xml', 'BBC News'],
      ['rire', 'nl', 'https://feeds.nos.nl/jeugdjournaal', 'NOS Jeugdjournaal'],
      ['rire', 'en', 'https://feeds.bbci.co.uk/newsround/rss.xml', 'BBC Newsround'],
    ];
    for (const [mode, lang, url, source] of cases) {
      assert.deepEqual({ ...p.News.feedOf(mode, lang) }, { url, source }, `${mode} ${lang}`);
    }
    p.close();
  });

  test('the widget asks the feed of the mode and language it is mounted in', async () => {
    const p = await infoPage({ lang: 'nl', settings: { mode: 'rire' }, answer: feedAnswer(fixture('nos.xml')) });
    const w = p.mount('news');
    await p.settle();
    assert.deepEqual(p.requests, ['https://feeds.nos.nl/jeugdjournaal']);
    assert.match(w.text(), /NOS Jeugdjournaal$/);
    p.close();
  });
});

describe('headlines', () => {
  test('a feed of eight items shows the first six, skipping the one without a title', async () => {
    const p = await infoPage({ answer: feedAnswer(fixture('nos.xml')) });
    const w = p.mount('news');
    assert.equal(w.text(), 'Fetching…');
    await p.settle();
    const rows = [...w.body.querySelectorAll('.news-item')].map((li) => [
      li.querySelector('.news-time').textContent, li.querySelector('.news-title').textContent,
    ]);
    assert.deepEqual(rows, [
      ['08:15', 'Kabinet presenteert plannen voor de zomer'],
      ['07:45', 'Twee'],
      ['10:20', 'Zonder datum'], // no date: the time of reading
      ['07:00', 'Vier'],
      ['06:30', 'Vijf'],
    ]);
    assert.equal(w.body.querySelector('.info-source').textContent, 'BBC News');

    for (const b of w.body.querySelectorAll('button.news-title')) b.click();
    assert.deepEqual(p.opened, ['https://nos.nl/artikel/1', 'https://nos.nl/artikel/2', 'https://nos.nl/artikel/3',
      'http://nos.nl/artikel/4', 'https://nos.nl/artikel/5']);
    p.close();
  });

  test('within 15 minutes a remount reads the cache; the 20-minute refresh asks again', async () => {
    const p = await infoPage({ answer: feedAnswer(fixture('nos.xml')) });
    p.mount('news').stop();
    await p.settle();
    const again = p.mount('news');
    await p.settle();
    assert.equal(p.requests.length, 1);
    assert.equal(again.body.querySelectorAll('.news-item').length, 5);
    await p.clock.advance(20 * 60 * 1000);
    assert.equal(p.requests.length, 2);
    again.stop();
    await p.clock.advance(40 * 60 * 1000);
    assert.equal(p.requests.length, 2, 'an unmounted widget asks nothing');
    p.close();
  });

  test('a feed that never answers shows the failure text after a minute, and the next refresh asks again', async () => {
    let calls = 0;
    const feed = feedAnswer(fixture('nos.xml'));
    const p = await infoPage({ answer: (url) => (++calls === 1 ? new Promise(() => {}) : feed(url)) });
    const first = p.mount('news');
    await p.settle();
    await p.clock.advance(30 * 1000);
    const second = p.mount('news'); // a board redraw joins the request under way
    await p.settle();
    assert.equal(p.requests.length, 1);
    assert.equal(second.text(), 'Fetching…');
    await p.clock.advance(30 * 1000);
    assert.equal(first.text(), 'Not reachable. Is there internet?');
    assert.equal(second.text(), 'Not reachable. Is there internet?');
    await p.clock.advance(20 * 60 * 1000 - 60 * 1000);
    assert.equal(p.requests.length, 2, 'one new request for both widgets');
    assert.equal(first.body.querySelectorAll('.news-item').length, 5);
    p.close();
  });

  test('failures show the failure text: no internet, a 404, an empty answer that is not XML', async () => {
    for (const [answer, settings, expected] of [
      [feedAnswer(fixture('nos.xml')), { parent: { internet: false } }, 'Internet widgets are switched off.'],
      [feedAnswer('gone', 404), {}, 'Not reachable. Is there internet?'],
      [feedAnswer(''), {}, 'Not reachable. Is there internet?'],
      [() => { throw new Error('no route'); }, {}, 'Not reachable. Is there internet?'],
    ]) {
      const p = await infoPage({ answer, settings });
      const w = p.mount('news');
      await p.settle();
      assert.equal(w.text(), expected);
      if (settings.parent) assert.deepEqual(p.requests, [], 'nothing is sent with the internet switch off');
      p.close();
    }
  });
});

describe('hostile feeds', () => {
  const item = (inner) => `<?xml version="1.0"?><rss version="2.0"><channel><item>${inner}</item></channel></rss>`;
  const laughs = `<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">${
    Array.from({ length: 9 }, (_, i) => `<!ENTITY lol${i + 1} "${`&lol${i || ''};`.repeat(10)}">`).join('')
  }]><rss><channel><item><title>&lol9;</title></item></channel></rss>`;
  const huge = item(`<title>big</title><description>${'x'.repeat(10 * 1024 * 1024)}</description>`);
  const REFUSED = null;

  // [name, feed, the headline shown as text (null: refused with the failure text)]
  const corpus = [
    ['a script element inside the title', item('<title><script>window.pwned=1</script>Hello</title><link>https://a.example/1</link>'), 'window.pwned=1Hello'],
    ['markup in CDATA', item('<title><![CDATA[<img src=x onerror="window.pwned=1"><b>Bold</b>]]></title>'), '<img src=x onerror="window.pwned=1"><b>Bold</b>'],
    ['escaped markup', item('<title>&lt;script&gt;window.pwned=1&lt;/script&gt; &amp; more</title>'), '<script>window.pwned=1</script> & more'],
    ['event-handler attributes', item('<title onclick="window.pwned=1"><b onmouseover="window.pwned=1">Hover</b></title>'), 'Hover'],
    ['a javascript: link', item('<title>JS link</title><link>javascript:window.pwned=1</link>'), 'JS link'],
    ['a javascript: link in mixed case with spaces', item('<title>Mixed</title><link>  JaVaScRiPt:window.pwned=1</link>'), 'Mixed'],
    ['a javascript: link hidden by a character reference', item('<title>Ref</title><link>javascript&#58;window.pwned=1</link>'), 'Ref'],
    ['a data: link', item('<title>Data</title><link>data:text/html,&lt;script&gt;window.pwned=1&lt;/script&gt;</link>'), 'Data'],
    ['a relative link', item('<title>Relative</title><link>/artikel/1</link>'), 'Relative'],
    ['an XHTML script next to the title', item('<title>Beside</title><script xmlns="http://www.w3.org/1999/xhtml">window.pwned=1</script>'), 'Beside'],
    ['a billion-laughs entity bomb', laughs, REFUSED],
    ['an external entity', `<?xml version="1.0"?><!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]><rss><channel><item><title>&x;</title></item></channel></rss>`, REFUSED],
    ['an undefined entity', item('<title>&nbsp;x</title>'), REFUSED],
    ['an HTML page instead of a feed', '<html><body><script>window.pwned=1</script><a href="javascript:1">x</a></body></html>', REFUSED],
    ['an HTML page that is not well-formed', '<html><body><p>open<br><script>window.pwned=1</script></body></html>', REFUSED],
    ['a 10 MB body', huge, REFUSED],
    ['a title of 200 KB in one line', item(`<title>${'x '.repeat(100_000)}</title>`), 'x '.repeat(150).trim()],
  ];

  test('every hostile feed shows as text or is refused, runs nothing and links only to http(s)', async () => {
    for (const [name, feed, shown] of corpus) {
      const p = await infoPage({ answer: feedAnswer(feed) });
      const w = p.mount('news');
      await p.settle();
      if (shown === REFUSED) {
        assert.equal(w.text(), 'Not reachable. Is there internet?', name);
      } else {
        assert.equal(w.body.querySelector('.news-title')?.textContent, shown, name);
      }
      const elements = [...w.body.querySelectorAll('*')];
      assert.deepEqual(elements.filter((e) => !['DIV', 'UL', 'LI', 'SPAN', 'P', 'BUTTON'].includes(e.tagName)).map((e) => e.tagName), [], `${name}: only the widget's own elements`);
      assert.ok(elements.every((e) => [...e.attributes].every((a) => !a.name.startsWith('on'))), `${name}: no handler attributes`);
      for (const b of w.body.querySelectorAll('button')) b.click();
      assert.ok(p.opened.every((url) => /^https?:\/\//.test(url)), `${name}: opened ${p.opened}`);
      assert.equal(p.window.pwned, undefined, `${name}: nothing ran`);
      p.close();
    }
  });

  test('the only link opened from the hostile corpus is the plain https one', async () => {
    const p = await infoPage({ answer: feedAnswer(corpus[0][1]) });
    const w = p.mount('news');
    await p.settle();
    w.body.querySelector('button.news-title').click();
    assert.deepEqual(p.opened, ['https://a.example/1']);
    p.close();
  });
});
