// The tests' own look into LiveKit: its room API called with an admin token
// signed here, so what the media server itself reports judges the backend.
import { createHmac } from 'node:crypto';

const b64 = (v: string | Buffer) => Buffer.from(v).toString('base64url');

/** Who is in `room` as the LiveKit server at `url` (ws:// or http://) reports it; [] when no such room. */
export async function listParticipants<P = { identity: string }>(
  server: { url: string; key: string; secret: string },
  room: string,
): Promise<P[]> {
  const now = Math.floor(Date.now() / 1000);
  const input = `${b64(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))}.${b64(
    JSON.stringify({ iss: server.key, nbf: now, exp: now + 60, video: { room, roomAdmin: true } }),
  )}`;
  const jwt = `${input}.${b64(createHmac('sha256', server.secret).update(input).digest())}`;
  const res = await fetch(
    `${server.url.replace('ws://', 'http://')}/twirp/livekit.RoomService/ListParticipants`,
    {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${jwt}` },
      body: JSON.stringify({ room }),
    },
  );
  if (res.status === 404) return [];
  if (!res.ok) throw new Error(`ListParticipants: ${res.status} ${await res.text()}`);
  return ((await res.json()) as { participants?: P[] }).participants ?? [];
}
