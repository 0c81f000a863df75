// A real OpenID Connect provider on 127.0.0.1 for the sign-in tests: a public native client, PKCE (S256)
// required, the product's endpoint paths, rotating refresh tokens, and the library's own development
// login and consent forms standing for the user in the browser. Every login name is an account of its
// own: its subject and its name are the login name. Access tokens are JWTs for the API (audience
// "urn:wavorly:api") that carry the subject and the name, so the stand-in API server tells accounts
// apart by subject, as the product's server does, not by the token string.
// With --store, grants and tokens live in that file, so that the provider can be stopped and started
// again (on the same --port) with its sessions whole, as a real one behind a restart keeps them.
//   node provider.mjs --port-file <file> [--client-id wavorly-desktop] [--port N] [--store <file>]
import Provider from 'oidc-provider';
import { readFileSync, renameSync, writeFileSync } from 'node:fs';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const clientId = args['client-id'] || 'wavorly-desktop';
const accessTtl = Number(args['access-ttl'] || 3600);

// The library's adapter interface over one JSON file, written whole at every change.
function fileAdapter(file) {
  let data = {};
  try { data = JSON.parse(readFileSync(file, 'utf8')); } catch { /* a first start */ }
  const save = () => { writeFileSync(`${file}.new`, JSON.stringify(data)); renameSync(`${file}.new`, file); };
  const live = (entry) => entry && !(entry.expiresAt && entry.expiresAt < Date.now());
  return class FileAdapter {
    constructor(name) { this.name = name; }
    key(id) { return `${this.name}:${id}`; }
    entries() { return Object.entries(data).filter(([k, e]) => k.startsWith(`${this.name}:`) && live(e)); }
    async upsert(id, payload, expiresIn) {
      data[this.key(id)] = { payload, expiresAt: expiresIn ? Date.now() + expiresIn * 1000 : undefined };
      save();
    }
    async find(id) { const e = data[this.key(id)]; return live(e) ? e.payload : undefined; }
    findBy(field, value) { return this.entries().find(([, e]) => e.payload[field] === value)?.[1].payload; }
    async findByUserCode(code) { return this.findBy('userCode', code); }
    async findByUid(uid) { return this.findBy('uid', uid); }
    async consume(id) {
      const e = data[this.key(id)];
      if (e) { e.payload.consumed = Math.floor(Date.now() / 1000); save(); }
    }
    async destroy(id) { delete data[this.key(id)]; save(); }
    async revokeByGrantId(grantId) {
      for (const [k, e] of Object.entries(data)) if (e.payload.grantId === grantId) delete data[k];
      save();
    }
  };
}

const server = (await import('node:http')).createServer();
await new Promise((resolve) => server.listen(Number(args.port || 0), '127.0.0.1', resolve));
const { port } = server.address();
const issuer = `http://127.0.0.1:${port}`;

const provider = new Provider(issuer, {
  ...(args.store ? { adapter: fileAdapter(args.store) } : {}),
  clients: [{
    client_id: clientId,
    token_endpoint_auth_method: 'none',
    application_type: 'native',
    grant_types: ['authorization_code', 'refresh_token'],
    response_types: ['code'],
    // Native clients redirect to a loopback port the provider cannot know in advance.
    redirect_uris: ['http://localhost'],
  }],
  routes: { authorization: '/oauth/v2/authorize', token: '/oauth/v2/token' },
  pkce: { required: () => true, methods: ['S256'] },
  scopes: ['openid', 'profile', 'email', 'offline_access'],
  claims: { openid: ['sub'], email: ['email', 'email_verified'], profile: ['name'] },
  features: {
    devInteractions: { enabled: true },
    resourceIndicators: {
      enabled: true,
      defaultResource: () => 'urn:wavorly:api',
      useGrantedResource: () => true,
      getResourceServerInfo: () => ({
        scope: 'api', audience: 'urn:wavorly:api', accessTokenFormat: 'jwt', accessTokenTTL: accessTtl,
      }),
    },
  },
  extraTokenClaims: async (ctx, token) => (token.kind === 'AccessToken' ? { name: token.accountId } : undefined),
  rotateRefreshToken: true,
  ttl: { AccessToken: accessTtl, RefreshToken: 86400, Grant: 86400, Session: 3600, Interaction: 600 },
  // The app asks for offline_access without prompt=consent; the dev consent form stands for the user's
  // consent, which OpenID Connect allows as the "other conditions" for offline access.
  issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
  findAccount: async (ctx, sub) => ({
    accountId: sub,
    claims: async () => ({ sub, email: `${sub}@example.test`, email_verified: true, name: sub }),
  }),
});
provider.proxy = false;

// Loopback redirect URIs match on any port (RFC 8252): compare them without the port.
const { Client } = provider;
const original = Client.prototype.redirectUriAllowed;
Client.prototype.redirectUriAllowed = function redirectUriAllowed(value) {
  try {
    const url = new URL(value);
    if (url.protocol === 'http:' && url.hostname === 'localhost') {
      url.port = '';
      return original.call(this, url.href.replace(/\/$/, ''));
    }
  } catch { /* fall through */ }
  return original.call(this, value);
};

// A log of the token requests, so tests can count refresh grants.
const tokenLog = [];
provider.on('grant.success', (ctx) => tokenLog.push({ grant_type: ctx.oidc.params.grant_type, at: Date.now() }));
provider.on('grant.error', (ctx, err) => tokenLog.push({ grant_type: ctx.oidc.params?.grant_type, error: err.error, at: Date.now() }));

// Token requests can be held for a while (/test/token-hold?ms=N; without ms it only tells how many
// are held now), so tests can act while one is under way.
let tokenHold = 0;
let held = 0;

// The library's login and consent pages import a web font from the internet. These pages are for a
// browser on this machine, which may have no other network: the import goes, and the pages' policy
// lets them load nothing from anywhere else.
const outsideImport = /@import\s+url\(\s*['"]?(?:https?:)?\/\/[^)]*\)\s*;?/gi;
function keepPagesLocal(res) {
  res.setHeader('content-security-policy', "default-src 'self' 'unsafe-inline' data:");
  const end = res.end.bind(res);
  res.end = (chunk, ...rest) => {
    const type = String(res.getHeader('content-type') || '');
    if (chunk && type.startsWith('text/html')) {
      const page = (Buffer.isBuffer(chunk) ? chunk.toString('utf8') : String(chunk)).replace(outsideImport, '');
      if (!res.headersSent) res.setHeader('content-length', Buffer.byteLength(page));
      return end(page, ...rest);
    }
    return end(chunk, ...rest);
  };
}

const callback = provider.callback();
server.on('request', (req, res) => {
  keepPagesLocal(res);
  if (req.url === '/test/token-log') {
    res.setHeader('content-type', 'application/json');
    res.end(JSON.stringify(tokenLog));
    return;
  }
  if (req.url.startsWith('/test/token-hold')) {
    const ms = new URL(req.url, issuer).searchParams.get('ms');
    if (ms !== null) tokenHold = Number(ms);
    res.setHeader('content-type', 'application/json');
    res.end(JSON.stringify({ held }));
    return;
  }
  if (tokenHold > 0 && req.method === 'POST' && req.url.startsWith('/oauth/v2/token')) {
    held += 1;
    setTimeout(() => { held -= 1; callback(req, res); }, tokenHold);
    return;
  }
  callback(req, res);
});

if (args['port-file']) writeFileSync(args['port-file'], `${port}\n`);
console.log(`oidc provider listening on ${issuer}`);
