// Seeds a backend for bench/rest_bench.sh: one user with 20 servers of 50 members.
// Prints one JSON line: {"token","email","password"} of that user.
export {};

const base = process.argv[2];
const SERVERS = 20;
const MEMBERS = 50;
const password = 'bench-password-1';

async function post(path: string, body: unknown, token?: string): Promise<Response> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  const r = await fetch(base + path, { method: 'POST', headers, body: JSON.stringify(body) });
  if (!r.ok) throw new Error(`${path}: ${r.status} ${await r.text()}`);
  return r;
}

async function signUp(i: number): Promise<{ email: string; token: string }> {
  const email = `bench${i}@exemplo.com`;
  const r = await post('/api/auth/sign-up/email', { name: `bench${i}`, email, password });
  return { email, token: r.headers.get('set-auth-token') ?? '' };
}

const users: { email: string; token: string }[] = [];
for (let i = 0; i < MEMBERS; i += 4) {
  users.push(...(await Promise.all([0, 1, 2, 3].filter((k) => i + k < MEMBERS).map((k) => signUp(i + k)))));
}
const codes: string[] = [];
for (let s = 0; s < SERVERS; s++) {
  const server = (await (await post('/servers', { name: `Servidor ${s}` }, users[0].token)).json()) as {
    inviteCode: string;
  };
  codes.push(server.inviteCode);
}
for (const u of users.slice(1)) {
  await Promise.all(codes.map((inviteCode) => post('/servers/join', { inviteCode }, u.token)));
}
console.log(JSON.stringify({ token: users[0].token, email: users[0].email, password }));
