#!/usr/bin/env node
// How long the page's news-feed reader holds the page's thread: it opens the
// preview in headless Chromium and times News.parseFeed on a real-sized feed, on
// the largest feed it accepts, and on the bodies it must refuse (a body over the
// size limit, an entity bomb). Prints milliseconds per call (median of --runs).
//
//   node bench/info.js [--runs 9]
'use strict';
const { startServer, launchBrowser } = require('../tests/e2e/preview.js');

const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) || 9 : 9;

(async () => {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(server.url);
    await page.waitForFunction(() => typeof News !== 'undefined');
    const figures = await page.evaluate((runs) => {
      const item = (i) => `<item><title>Headline number ${i} &amp; more</title><link>https://example.org/${i}</link>`
        + `<description><![CDATA[<p>Some <b>text</b> for item ${i}.</p>]]></description><pubDate>Wed, 05 Mar 2025 08:15:00 +0100</pubDate></item>`;
      const feed = (n) => `<?xml version="1.0"?><rss version="2.0"><channel><title>t</title>${Array.from({ length: n }, (_, i) => item(i)).join('')}</channel></rss>`;
      const largest = (() => {
        let n = 1000;
        while (feed(n * 2).length <= News.MAX_FEED_CHARS) n *= 2;
        while (feed(n + 500).length <= News.MAX_FEED_CHARS) n += 500;
        return feed(n);
      })();
      const cases = {
        'a feed of 60 items (about the size of a real one)': feed(60),
        [`the largest accepted feed (${(largest.length / 1048576).toFixed(1)} MB)`]: largest,
        'a 10 MB body (refused)': `<rss><channel><item><title>x</title><description>${'x'.repeat(10 * 1048576)}</description></item></channel></rss>`,
        'an entity bomb (refused)': `<?xml version="1.0"?><!DOCTYPE l [<!ENTITY a "aaaaaaaaaa">${Array.from({ length: 9 }, (_, i) => `<!ENTITY ${'b'.repeat(i + 1)} "${`&${i ? 'b'.repeat(i) : 'a'};`.repeat(10)}">`).join('')}]><rss><channel><item><title>&bbbbbbbbb;</title></item></channel></rss>`,
      };
      const out = {};
      for (const [name, text] of Object.entries(cases)) {
        const times = [];
        for (let r = 0; r < runs; r += 1) {
          const t0 = performance.now();
          try { News.parseFeed(text); } catch { /* refused */ }
          times.push(performance.now() - t0);
        }
        times.sort((a, b) => a - b);
        out[name] = times[Math.floor(times.length / 2)];
      }
      return out;
    }, RUNS);
    console.log(`news feed reader, headless Chromium, median of ${RUNS} runs:`);
    for (const [name, ms] of Object.entries(figures)) console.log(`  ${name}: ${ms.toFixed(2)} ms`);
  } finally {
    await browser.close();
    await server.close();
  }
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
