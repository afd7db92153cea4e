// Pure rules of the voice views: tile sizing and the texts built from state.
import type { StreamStats } from '../../voice/types';

export const TILE_GAP = 12;

/** Widest 16:9 tile width at which n tiles fit a W × H container. */
export function tileWidth(n: number, width: number, height: number, gap = TILE_GAP): number {
  if (n <= 0 || width <= 0 || height <= 0) return 0;
  let best = 0;
  for (let c = 1; c <= n; c++) {
    const r = Math.ceil(n / c);
    const byCols = (width - gap * (c - 1)) / c;
    const byRows = ((height - gap * (r - 1)) / r) * (16 / 9);
    best = Math.max(best, Math.floor(Math.min(byCols, byRows)));
  }
  return best;
}

/** "1 pessoa", "3 pessoas". */
export function peopleCount(n: number): string {
  return `${n} ${n === 1 ? 'pessoa' : 'pessoas'}`;
}

export function lobbyLine(n: number): string {
  return n === 0 ? 'Ninguém por aqui ainda.' : `${peopleCount(n)} na sala.`;
}

export function statsLabel(s: StreamStats): string {
  const base = `${s.height}p · ${s.fps} FPS`;
  return s.kbps > 0 ? `${base} · ${(s.kbps / 1000).toFixed(1)} Mbps` : base;
}

export function connectedLine(latencyMs: number): string {
  return latencyMs > 0 ? `Voz conectada · ${latencyMs} ms` : 'Voz conectada';
}

export type OwnStatus = 'online' | 'dnd' | 'invisible';

export function ownStatusLine(p: {
  gatewayConnected: boolean;
  deafened: boolean;
  muted: boolean;
  status: OwnStatus;
}): string {
  if (!p.gatewayConnected) return 'Reconectando…';
  if (p.deafened) return 'Ensurdecido';
  if (p.muted) return 'Mudo';
  if (p.status === 'dnd') return 'Ocupado';
  if (p.status === 'invisible') return 'Invisível';
  return 'Disponível';
}

export interface Grouped<P> {
  sharers: P[];
  cameras: P[];
  rest: P[];
}

/** Splits participants into sharers, camera holders (sharers included) and the rest. */
export function groupParticipants<P extends { id: string; sharing: boolean }>(
  list: readonly P[],
  hasCamera: (id: string) => boolean,
): Grouped<P> {
  const sharers = list.filter((p) => p.sharing);
  const cameras = list.filter((p) => hasCamera(p.id));
  const rest = list.filter((p) => !p.sharing && !hasCamera(p.id));
  return { sharers, cameras, rest };
}
