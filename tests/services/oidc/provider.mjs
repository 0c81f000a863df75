// A real OpenID Connect provider on 127.0.0.1 for the sign-in tests: a public native client, PKCE (S256)
// required, the product's endpoint paths, rotating refresh tokens, and the library's own development
// login and consent forms standing for the user in the browser. Every login name is an account of its
// own: its subject and its name are the login name. Access tokens are JWTs for the API (audience
// "urn:wavorly:api") that carry the subject and the name, so the stand-in API server tells accounts
// apart by subject, as the product's server does, not by the token string.
//   node provider.mjs --port-file <file> [--client-id wavorly-desktop] [--port N] [--data-file <file>]
// With --data-file, grants and refresh tokens outlive a restart (see kept-grants.mjs); with --port, a
// restarted provider is found where it was.
import Provider from 'oidc-provider';
import { writeFileSync } from 'node:fs';
import { keptGrants } from './kept-grants.mjs';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith('--') ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const clientId = args['client-id'] || 'wavorly-desktop';
const accessTtl = Number(args['access-ttl'] || 3600);

const server = (await import('node:http')).createServer();
await new Promise((resolve) => server.listen(Number(args.port || 0), '127.0.0.1', resolve));
const { port } = server.address();
const issuer = `http://127.0.0.1:${port}`;

const grants = keptGrants(args['data-file']);
const provider = new Provider(issuer, {
  // The run command's provider: a sign-in lasts as its refresh token does, not as long as the browser's
  // session at the provider (an hour, and none after a restart).
  ...(args['data-file'] ? { adapter: grants.Adapter, expiresWithSession: async () => false } : {}),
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

// The account pages the app's settings open ("Change Password", "Security Settings"): plain pages, since
// this provider has neither passwords nor settings.
const accountPages = {
  '/ui/console/users/me/password': ['Change Password',
    'This test sign-in provider keeps no passwords: its login form takes any name, and each name is an account of its own.'],
  '/ui/console/users/me': ['Security Settings',
    'This test sign-in provider signs in any name without a password and keeps no security settings.'],
};
function accountPage(title, text) {
  return `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>${title}</title></head>`
    + `<body style="font-family: sans-serif; max-width: 40em; margin: 3em auto"><h1>${title}</h1><p>${text}</p>`
    + '<p>Close this page and go back to Wavorly.</p></body></html>';
}

const callback = provider.callback();
server.on('request', (req, res) => {
  keepPagesLocal(res);
  const page = req.method === 'GET' && accountPages[new URL(req.url, issuer).pathname];
  if (page) {
    res.setHeader('content-type', 'text/html; charset=utf-8');
    res.end(accountPage(...page));
    return;
  }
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

// What changed in the last moments is written before the provider goes.
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    grants.flush();
    process.exit(0);
  });
}

if (args['port-file']) writeFileSync(args['port-file'], `${port}\n`);
console.log(`oidc provider listening on ${issuer}`);
