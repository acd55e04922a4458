// The page's public services: their addresses (from ServiceHosts, which the
// host's allow-list is made from), one shared request per address, and the
// checks every link and picture from a service passes.

const Services = (() => {
  /** Each service's address by its name: { nos: 'https://feeds.nos.nl', … }. */
  const HOSTS = Object.freeze(Object.fromEntries(ServiceHosts.services.map((s) => [s.name, `https://${s.host}`])));
  // Pictures are loaded by the page itself (the content policy's img-src), not fetched.
  const IMAGE_HOSTS = Object.freeze([...ServiceHosts.images]);

  // Address → the answer still on its way, so that two widgets mounting together
  // (the picture of the day and the English events share one feed) send one request.
  const inflight = new Map();

  /** Net.get, with requests for an address that is already being asked joined to that one. */
  function get(url, options = {}) {
    const address = String(url);
    const key = `${options.type || 'json'} ${address}`;
    if (inflight.has(key)) return inflight.get(key);
    const answer = Net.get(address, options);
    inflight.set(key, answer);
    const done = () => inflight.delete(key);
    answer.then(done, done);
    return answer;
  }

  /** The address as a normalised text when it is http or https, else null: only these become links. */
  function webLink(text) {
    if (typeof text !== 'string' || !text.trim()) return null;
    let url;
    try {
      url = new URL(text.trim());
    } catch {
      return null;
    }
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  }

  /** The address when it is an https picture on an allowed image host, else null. */
  function imageLink(text) {
    const href = webLink(text);
    if (!href) return null;
    const url = new URL(href);
    return url.protocol === 'https:' && !url.port && IMAGE_HOSTS.includes(url.hostname) ? href : null;
  }

  /** Runs of white space as single spaces, trimmed, at most `max` characters. */
  function tidy(text, max = Infinity) {
    const flat = String(text ?? '').replace(/\s+/g, ' ').trim();
    return flat.length > max ? flat.slice(0, max).trimEnd() : flat;
  }

  /** The screen language for the services: "en" when English, else "nl". */
  function lang() {
    return typeof I18n !== 'undefined' && I18n.current === 'en' ? 'en' : 'nl';
  }

  /** A button that opens a checked web address through openExternal; null when the address is not http(s). */
  function linkButton(cls, text, address) {
    const href = webLink(address);
    if (!href) return null;
    const b = WidgetUtil.el('button', cls, text);
    b.type = 'button';
    b.addEventListener('click', () => openExternal(href));
    return b;
  }

  return { HOSTS, IMAGE_HOSTS, get, webLink, imageLink, tidy, lang, linkButton };
})();
