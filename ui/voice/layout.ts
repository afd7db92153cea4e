// Pure rules of the voice views: tile sizing and the texts built from state.
import type { StreamStats } from '../../voice/types';
import type { OwnStatus } from '../../model';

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

/**
 * What the stage shows of the shares: the one in focus, the one in the
 * expanded view, the ones minimised to chips, and whether the own share's
 * preview is on.
 */
export interface StageView {
  focused: string | null;
  expanded: string | null;
  minimised: ReadonlySet<string>;
  preview: boolean;
}

export const INITIAL_STAGE: StageView = {
  focused: null,
  expanded: null,
  minimised: new Set(),
  preview: false,
};

export type StageAction =
  | { type: 'focus'; id: string }
  /** Back to the grid, when `id` is the share in focus. */
  | { type: 'unfocus'; id: string }
  | { type: 'minimise'; id: string }
  | { type: 'restore'; id: string }
  | { type: 'expand'; id: string }
  | { type: 'closeExpanded' }
  | { type: 'preview'; on: boolean }
  /** The people sharing now, and whether the user is one of them. */
  | { type: 'sharers'; ids: readonly string[]; selfSharing: boolean };

export function stageReducer(s: StageView, a: StageAction): StageView {
  switch (a.type) {
    case 'focus':
      return { ...s, focused: a.id };
    case 'unfocus':
      return s.focused === a.id ? { ...s, focused: null } : s;
    case 'minimise':
      // A minimised share leaves the focus; its chip brings it back to the grid.
      return {
        ...s,
        focused: s.focused === a.id ? null : s.focused,
        minimised: new Set([...s.minimised, a.id]),
      };
    case 'restore':
      return { ...s, minimised: new Set([...s.minimised].filter((id) => id !== a.id)) };
    case 'expand':
      return { ...s, expanded: a.id };
    case 'closeExpanded':
      return { ...s, expanded: null };
    case 'preview':
      return { ...s, preview: a.on };
    case 'sharers': {
      // Whatever referred to a former sharer goes; the preview belongs to one
      // share, so the next share starts as a card again.
      const ids = new Set(a.ids);
      const minimised = [...s.minimised].filter((id) => ids.has(id));
      return {
        focused: s.focused && ids.has(s.focused) ? s.focused : null,
        expanded: s.expanded && ids.has(s.expanded) ? s.expanded : null,
        minimised: minimised.length === s.minimised.size ? s.minimised : new Set(minimised),
        preview: s.preview && a.selfSharing,
      };
    }
    default: {
      const never: never = a;
      return never;
    }
  }
}
