// In-memory Platform for tests of stores and views: records every call, lets
// a test press hotkeys, decide update offers and make operations fail.
import type {
  HostStore,
  JsonValue,
  Platform,
  TrayStatus,
  UpdateOffer,
  UpdateProgress,
  WindowLabel,
} from './types';

export type FakeCall =
  | { op: 'registerGlobalHotkey'; accelerator: string }
  | { op: 'unregisterGlobalHotkey'; accelerator: string }
  | { op: 'setTrayStatus'; status: TrayStatus }
  | { op: 'getAppVersion' }
  | { op: 'checkForUpdate' }
  | { op: 'installUpdate' }
  | { op: 'minimizeWindow' }
  | { op: 'toggleMaximizeWindow' }
  | { op: 'closeWindow' }
  | { op: 'focusWindow' }
  | { op: 'toggleOverlay' }
  | { op: 'notify'; title: string; body: string }
  | { op: 'openStore'; name: string };

export type FakeOp = FakeCall['op'];

export interface FakePlatformOptions {
  isDesktop?: boolean;
  windowLabel?: WindowLabel | null;
  version?: string;
  /** Version offered by checkForUpdate; null for none. */
  update?: string | null;
  /** Progress values installUpdate reports, in order. */
  installProgress?: Array<number | null>;
  /** Initial contents of store files, by file name. */
  stores?: Record<string, Record<string, JsonValue>>;
}

export class FakePlatform implements Platform {
  readonly isDesktop: boolean;
  windowLabel: WindowLabel | null;
  readonly calls: FakeCall[] = [];
  /** Currently registered accelerators and their actions. */
  readonly hotkeys = new Map<string, () => void>();
  trayStatus: TrayStatus | undefined;
  overlayOpen = false;
  readonly notifications: Array<{ title: string; body: string }> = [];
  version: string;
  update: string | null;
  installProgress: Array<number | null>;
  installed = 0;
  /** Saved contents of each store file (what `save()` wrote). */
  readonly savedStores = new Map<string, Map<string, JsonValue>>();
  private readonly liveStores = new Map<string, Map<string, JsonValue>>();
  private readonly failures = new Map<string, Error>();

  constructor(opts: FakePlatformOptions = {}) {
    this.isDesktop = opts.isDesktop ?? true;
    this.windowLabel = opts.windowLabel === undefined ? (this.isDesktop ? 'main' : null) : opts.windowLabel;
    this.version = opts.version ?? (this.isDesktop ? '0.1.34' : 'navegador');
    this.update = opts.update ?? null;
    this.installProgress = opts.installProgress ?? [0, 100, 100];
    for (const [name, entries] of Object.entries(opts.stores ?? {})) {
      this.savedStores.set(name, new Map(Object.entries(entries)));
    }
  }

  /** Makes every later call of `op` fail with `error` (until `succeed(op)`). */
  fail(op: FakeOp | 'store', error: Error = new Error(`${op} failed`)): this {
    this.failures.set(op, error);
    return this;
  }

  succeed(op: FakeOp | 'store'): this {
    this.failures.delete(op);
    return this;
  }

  /** Simulates a system-wide press of `accelerator`; false when nothing is registered. */
  pressHotkey(accelerator: string): boolean {
    const action = this.hotkeys.get(accelerator);
    action?.();
    return !!action;
  }

  callsOf<K extends FakeOp>(op: K): Array<Extract<FakeCall, { op: K }>> {
    return this.calls.filter((c): c is Extract<FakeCall, { op: K }> => c.op === op);
  }

  private check(op: FakeOp | 'store'): void {
    const e = this.failures.get(op);
    if (e) throw e;
  }

  async registerGlobalHotkey(accelerator: string, action: () => void): Promise<() => void> {
    this.calls.push({ op: 'registerGlobalHotkey', accelerator });
    this.check('registerGlobalHotkey');
    this.hotkeys.set(accelerator, action);
    return () => {
      this.calls.push({ op: 'unregisterGlobalHotkey', accelerator });
      if (this.hotkeys.get(accelerator) === action) this.hotkeys.delete(accelerator);
    };
  }

  async setTrayStatus(status: TrayStatus): Promise<void> {
    this.calls.push({ op: 'setTrayStatus', status });
    this.check('setTrayStatus');
    this.trayStatus = status;
  }

  async getAppVersion(): Promise<string> {
    this.calls.push({ op: 'getAppVersion' });
    return this.failures.has('getAppVersion') ? '?' : this.version;
  }

  async checkForUpdate(): Promise<UpdateOffer | null> {
    this.calls.push({ op: 'checkForUpdate' });
    if (this.failures.has('checkForUpdate') || this.update === null) return null;
    return { version: this.update };
  }

  async installUpdate(onProgress?: UpdateProgress): Promise<void> {
    this.calls.push({ op: 'installUpdate' });
    this.check('installUpdate');
    if (this.update === null) return;
    for (const p of this.installProgress) onProgress?.(p);
    this.installed++;
  }

  minimizeWindow(): void {
    this.calls.push({ op: 'minimizeWindow' });
  }

  toggleMaximizeWindow(): void {
    this.calls.push({ op: 'toggleMaximizeWindow' });
  }

  closeWindow(): void {
    this.calls.push({ op: 'closeWindow' });
  }

  focusWindow(): void {
    this.calls.push({ op: 'focusWindow' });
  }

  async toggleOverlay(): Promise<void> {
    this.calls.push({ op: 'toggleOverlay' });
    this.check('toggleOverlay');
    this.overlayOpen = !this.overlayOpen;
  }

  async notify(title: string, body: string): Promise<void> {
    this.calls.push({ op: 'notify', title, body });
    if (!this.failures.has('notify')) this.notifications.push({ title, body });
  }

  async openStore(name: string): Promise<HostStore> {
    this.calls.push({ op: 'openStore', name });
    if (!this.isDesktop) throw new Error('armazenamento do aplicativo indisponível no navegador');
    this.check('openStore');
    const live = new Map(this.savedStores.get(name) ?? []);
    this.liveStores.set(name, live);
    const check = () => this.check('store');
    return {
      entries: async () => {
        check();
        return [...live.entries()];
      },
      get: async (key) => {
        check();
        return live.get(key);
      },
      set: async (key, value) => {
        check();
        live.set(key, value);
      },
      delete: async (key) => {
        check();
        return live.delete(key);
      },
      save: async () => {
        check();
        this.savedStores.set(name, new Map(live));
      },
    };
  }
}

export function makeFakePlatform(opts: FakePlatformOptions = {}): FakePlatform {
  return new FakePlatform(opts);
}
