// The provider's storage, in memory, with the grants and refresh tokens also kept in a file so that a
// sign-in outlives a restart of the provider (the run command's demo). The file is owner-only and written
// by temporary file and rename; it holds no token: records are keyed by the SHA-256 of their id, and the
// id itself is dropped from what is stored. A damaged file is moved aside and the provider starts empty.
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';

const kept = new Set(['Grant', 'RefreshToken']);
const digest = (text) => createHash('sha256').update(text).digest('hex');

export function keptGrants(path) {
  const memory = new Map(); // `${model}:${id}` -> { payload, expiresAt }
  const onDisk = new Map(); // `${model}:${sha256(id)}` -> { payload without jti, expiresAt }

  let frozen = false; // a damaged file that could not be moved aside is never written over
  if (path && existsSync(path)) {
    try {
      const data = JSON.parse(readFileSync(path, 'utf8'));
      if (data?.format !== 'wavorly-oidc-grants' || !Array.isArray(data.records)) throw new Error('not a grants file');
      for (const r of data.records) onDisk.set(r.key, { payload: r.payload, expiresAt: r.expiresAt });
      console.log(`grants loaded from ${path}`);
    } catch (error) {
      const aside = `${path}.damaged-${new Date().toISOString().replace(/[:.]/g, '')}`;
      try {
        renameSync(path, aside);
        console.error(`the grants file ${path} is damaged (${error.message}): moved aside to ${aside}, starting empty`);
      } catch (renameError) {
        frozen = true;
        console.error(`the grants file ${path} is damaged (${error.message}) and cannot be moved aside `
          + `(${renameError.message}): starting empty, and no sign-in of this run is kept`);
      }
    }
  }

  let timer = null;
  const write = () => {
    clearTimeout(timer);
    timer = null;
    const now = Date.now();
    const records = [...onDisk].filter(([, r]) => !r.expiresAt || r.expiresAt > now)
      .map(([key, r]) => ({ key, payload: r.payload, expiresAt: r.expiresAt }));
    const temporary = `${path}.tmp-${process.pid}`;
    try {
      writeFileSync(temporary, JSON.stringify({ format: 'wavorly-oidc-grants', records }), { mode: 0o600 });
      renameSync(temporary, path);
    } catch (error) {
      // The previous file stays whole; the next change tries again.
      console.error(`cannot write the grants file ${path}: ${error.message}`);
      rmSync(temporary, { force: true });
    }
  };
  const changed = () => { if (path && !frozen && !timer) timer = setTimeout(write, 100); };
  const flush = () => { if (path && timer) write(); };

  class Adapter {
    constructor(model) { this.model = model; this.keeps = Boolean(path) && kept.has(model); }

    key(id) { return this.keeps ? `${this.model}:${digest(id)}` : `${this.model}:${id}`; }

    store() { return this.keeps ? onDisk : memory; }

    async upsert(id, payload, expiresIn) {
      const expiresAt = expiresIn ? Date.now() + expiresIn * 1000 : undefined;
      if (this.keeps) {
        const { jti, ...rest } = payload;
        onDisk.set(this.key(id), { payload: rest, expiresAt });
        changed();
      } else {
        memory.set(this.key(id), { payload, expiresAt });
      }
    }

    async find(id) {
      const record = this.store().get(this.key(id));
      if (!record || (record.expiresAt && record.expiresAt <= Date.now())) return undefined;
      return this.keeps ? { ...record.payload, jti: id } : record.payload;
    }

    async findByUid(uid) {
      for (const [key, record] of memory) {
        if (key.startsWith(`${this.model}:`) && record.payload.uid === uid) return this.find(key.slice(this.model.length + 1));
      }
      return undefined;
    }

    async findByUserCode(userCode) {
      for (const [key, record] of memory) {
        if (key.startsWith(`${this.model}:`) && record.payload.userCode === userCode) return this.find(key.slice(this.model.length + 1));
      }
      return undefined;
    }

    async consume(id) {
      const record = this.store().get(this.key(id));
      if (record) {
        record.payload.consumed = Math.floor(Date.now() / 1000);
        if (this.keeps) changed();
      }
    }

    async destroy(id) {
      if (this.store().delete(this.key(id)) && this.keeps) changed();
    }

    async revokeByGrantId(grantId) {
      for (const store of [memory, onDisk]) {
        for (const [key, record] of store) {
          if (record.payload.grantId === grantId) {
            store.delete(key);
            if (store === onDisk) changed();
          }
        }
      }
    }
  }

  return { Adapter, flush };
}
