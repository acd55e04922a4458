// The public services the page asks through the host's HTTP fetch, and the hosts
// it shows pictures from. The program's build reads the object below as JSON and
// makes the fetch's allow-list from it (cmake/service-hosts.cmake), so the page
// and the host always name the same hosts; keep it plain JSON.
//
// A service: the page's name for it (Services.HOSTS), its host name (https on the
// default port, any path), what it is, and whether the allow-list also takes the
// hosts below it ("subHosts") and downloads up to the large limit ("large"). The
// "maker" service is the maker's own storage domain: speech packs and the version
// manifest live on it or on a host below it.
const ServiceHosts = Object.freeze({
  "services": [
    { "name": "maker", "host": "dl.vezodarevuv.com", "about": "maker's download host", "subHosts": true, "large": true },
    { "name": "forecast", "host": "api.open-meteo.com", "about": "Open-Meteo forecast" },
    { "name": "nos", "host": "feeds.nos.nl", "about": "NOS news feeds" },
    { "name": "bbc", "host": "feeds.bbci.co.uk", "about": "BBC news feeds" },
    { "name": "coingecko", "host": "api.coingecko.com", "about": "CoinGecko" },
    { "name": "yahoo", "host": "query1.finance.yahoo.com", "about": "Yahoo Finance query" },
    { "name": "iss", "host": "api.wheretheiss.at", "about": "Where the ISS at" },
    { "name": "wikimedia", "host": "api.wikimedia.org", "about": "Wikimedia" },
    { "name": "wikipediaNl", "host": "nl.wikipedia.org", "about": "Dutch Wikipedia" }
  ],
  "images": ["upload.wikimedia.org"]
});
