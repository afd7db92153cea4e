// Prepares the gateway benchmark over REST: signs up N users, makes the first
// one create a server and everyone else join it. Writes one bearer token per
// line to TOKENS_FILE and prints the server's first text channel id.
// Usage: tsx bench/gateway_setup.ts BASE_URL N TOKENS_FILE
import { writeFileSync } from 'node:fs';

const [base, countText, tokensFile] = process.argv.slice(2);
const count = Number(countText);
if (!base || !tokensFile || !Number.isInteger(count) || count < 1) {
  console.error('usage: gateway_setup.ts BASE_URL N TOKENS_FILE');
  process.exit(2);
}

async function post(path: string, body: unknown, token?: string): Promise<Response> {
  for (;;) {
    const r = await fetch(base + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
      body: JSON.stringify(body),
    });
    // The password hasher answers "busy" when its queue is full: wait and retry.
    if (r.status !== 503 && r.status !== 429) return r;
    await new Promise((res) => setTimeout(res, 200));
  }
}

async function pool<T>(n: number, width: number, work: (i: number) => Promise<T>): Promise<T[]> {
  const out: T[] = new Array<T>(n);
  let next = 0;
  await Promise.all(
    Array.from({ length: width }, async () => {
      while (next < n) {
        const i = next++;
        out[i] = await work(i);
      }
    }),
  );
  return out;
}

const stamp = Date.now();
const tokens = await pool(count, 8, async (i) => {
  const r = await post('/api/auth/sign-up/email', {
    name: `bench${i}`,
    email: `bench${i}-${stamp}@exemplo.com`,
    password: 'senha-de-bench-123',
  });
  const token = r.headers.get('set-auth-token');
  if (!r.ok || !token) throw new Error(`sign-up ${i}: ${r.status} ${await r.text()}`);
  return token;
});
const created = await post('/servers', { name: 'Bench' }, tokens[0]);
if (!created.ok) throw new Error(`create server: ${created.status}`);
const server = (await created.json()) as { inviteCode: string; textChannels: { id: string }[] };
await pool(count - 1, 16, async (i) => {
  const r = await post('/servers/join', { inviteCode: server.inviteCode }, tokens[i + 1]);
  if (!r.ok) throw new Error(`join ${i + 1}: ${r.status}`);
});
writeFileSync(tokensFile, tokens.join('\n') + '\n');
console.log(server.textChannels[0].id);
