// Shortcut bindings: a key combination or a side mouse button per action.
export type KeybindAction = 'toggleMute' | 'toggleDeafen' | 'toggleOverlay';

export const KEYBIND_ACTIONS: ReadonlyArray<{ action: KeybindAction; label: string }> = [
  { action: 'toggleMute', label: 'Mutar/desmutar microfone' },
  { action: 'toggleDeafen', label: 'Ensurdecer (mutar áudio)' },
  { action: 'toggleOverlay', label: 'Mostrar/esconder overlay de missões (no jogo)' },
];

export interface KeyKeybind {
  type: 'key';
  accelerator: string;
  label: string;
  key: string;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
}

export interface MouseKeybind {
  type: 'mouse';
  button: number;
  label: string;
}

export type Keybind = KeyKeybind | MouseKeybind;

/** Stored entries are kept as they are; only well-formed ones ever match. */
export type Keybinds = Readonly<Record<string, Keybind>>;

export const KEYBINDS_KEY = 'vorna.keybinds';

export function parseKeybinds(raw: string | null): Record<string, Keybind> {
  if (!raw) return {};
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return {};
  }
  if (!isRecord(v)) return {};
  // An entry that is not even an object has no label to show; views read
  // `label` from every entry, so such an entry reads as unbound.
  const out: Record<string, Keybind> = {};
  for (const [action, entry] of Object.entries(v))
    if (isRecord(entry)) out[action] = entry as unknown as Keybind;
  return out;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export function isKeyBinding(b: unknown): b is KeyKeybind {
  const k = b as Partial<KeyKeybind> | null;
  return !!k && k.type === 'key' && typeof k.accelerator === 'string' && typeof k.key === 'string';
}

export function isMouseBinding(b: unknown): b is MouseKeybind {
  const m = b as Partial<MouseKeybind> | null;
  return !!m && m.type === 'mouse' && (m.button === 3 || m.button === 4);
}

interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** The key name used both when recording and when matching. */
export function keyNameOf(e: Pick<KeyLike, 'key' | 'code'>): string {
  if (e.code.startsWith('Numpad')) return e.code;
  if (e.key === ' ' || e.code === 'Space') return 'Space';
  if ([...e.key].length === 1) return e.key.toUpperCase();
  return e.key;
}

export function recordKey(e: KeyLike): KeyKeybind {
  const key = keyNameOf(e);
  const acc: string[] = [];
  const label: string[] = [];
  if (e.ctrlKey) {
    acc.push('CommandOrControl');
    label.push('Ctrl');
  }
  if (e.altKey) {
    acc.push('Alt');
    label.push('Alt');
  }
  if (e.shiftKey) {
    acc.push('Shift');
    label.push('Shift');
  }
  acc.push(key);
  label.push(key);
  return {
    type: 'key',
    accelerator: acc.join('+'),
    label: label.join(' + '),
    key,
    ctrl: e.ctrlKey,
    alt: e.altKey,
    shift: e.shiftKey,
  };
}

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta', 'AltGraph', 'OS']);

/**
 * What a key press does while an action is being recorded: Escape (with any
 * modifiers) cancels, so it can never be bound; a modifier pressed alone keeps
 * waiting for the key it goes with; anything else becomes the binding.
 */
export function recordPress(e: KeyLike): KeyKeybind | 'cancel' | 'wait' {
  if (e.key === 'Escape') return 'cancel';
  if (MODIFIER_KEYS.has(e.key)) return 'wait';
  return recordKey(e);
}

export function recordMouse(button: number): MouseKeybind | null {
  return button === 3 || button === 4 ? { type: 'mouse', button, label: `Mouse ${button + 1}` } : null;
}

export function keyMatches(b: KeyKeybind, e: KeyLike): boolean {
  return b.key === keyNameOf(e) && !!b.ctrl === e.ctrlKey && !!b.alt === e.altKey && !!b.shift === e.shiftKey;
}

// Inputs that take no typed text: a shortcut pressed while one of them has
// the focus (say, right after clicking a switch or a volume slider) must work.
const NON_TEXT_INPUTS = new Set([
  'button',
  'checkbox',
  'color',
  'file',
  'image',
  'radio',
  'range',
  'reset',
  'submit',
]);

/** Presses inside text fields are typing, not shortcuts. */
export function isTypingTarget(t: EventTarget | null): boolean {
  const el = t as { tagName?: string; type?: unknown; isContentEditable?: boolean } | null;
  if (!el) return false;
  const tag = el.tagName?.toUpperCase();
  if (tag === 'INPUT') return !(typeof el.type === 'string' && NON_TEXT_INPUTS.has(el.type.toLowerCase()));
  return tag === 'TEXTAREA' || el.isContentEditable === true;
}
