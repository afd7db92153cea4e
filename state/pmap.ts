// An immutable string-keyed map whose `set` and `delete` copy only a small
// path instead of the whole map. The store keeps messages per channel and
// presence per user in it: with hundreds of channels or thousands of users,
// copying a plain object on every chat message or presence change cost
// hundreds of microseconds to milliseconds per event.
//
// Layout: a 32-way root, a 32-way second level, then small leaf lists of
// [key, value] pairs (keys sharing the 10 hash bits). An update copies one
// root (32 slots), one branch (32 slots) and one leaf.

const WIDTH = 32;
const BITS = 5;
const MASK = WIDTH - 1;

type Leaf<V> = ReadonlyArray<readonly [string, V]>;
type Branch<V> = ReadonlyArray<Leaf<V> | undefined>;
type Root<V> = ReadonlyArray<Branch<V> | undefined>;

/** FNV-1a over UTF-16 code units. */
function hash(key: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < key.length; i++) {
    h ^= key.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  return h >>> 0;
}

const EMPTY_ROOT: Root<never> = Object.freeze(new Array<undefined>(WIDTH).fill(undefined));

export class PMap<V> {
  private constructor(
    private readonly root: Root<V>,
    readonly size: number,
  ) {}

  private static readonly EMPTY = new PMap<never>(EMPTY_ROOT, 0);

  static empty<V>(): PMap<V> {
    return PMap.EMPTY as PMap<V>;
  }

  static from<V>(source: Iterable<readonly [string, V]> | Readonly<Record<string, V>>): PMap<V> {
    const entries: Iterable<readonly [string, V]> =
      Symbol.iterator in source
        ? (source as Iterable<readonly [string, V]>)
        : Object.entries(source as Record<string, V>);
    // Built with mutable arrays, then handed out as read-only.
    const root: Array<Array<Array<[string, V]>> | undefined> = new Array(WIDTH).fill(undefined);
    let size = 0;
    for (const [key, value] of entries) {
      const h = hash(key);
      const branch = (root[h & MASK] ??= new Array(WIDTH).fill(undefined));
      const leaf = (branch[(h >>> BITS) & MASK] ??= []);
      const i = leaf.findIndex(([k]: [string, V]) => k === key);
      if (i >= 0) leaf[i] = [key, value];
      else {
        leaf.push([key, value]);
        size++;
      }
    }
    return new PMap<V>(root as unknown as Root<V>, size);
  }

  get(key: string): V | undefined {
    const h = hash(key);
    const leaf = this.root[h & MASK]?.[(h >>> BITS) & MASK];
    if (!leaf) return undefined;
    for (const [k, v] of leaf) if (k === key) return v;
    return undefined;
  }

  has(key: string): boolean {
    const h = hash(key);
    const leaf = this.root[h & MASK]?.[(h >>> BITS) & MASK];
    return leaf !== undefined && leaf.some(([k]) => k === key);
  }

  /** A map with `key` set to `value`; the same map when nothing changes. */
  set(key: string, value: V): PMap<V> {
    const h = hash(key);
    const bi = h & MASK;
    const li = (h >>> BITS) & MASK;
    const branch = this.root[bi];
    const leaf = branch?.[li] ?? [];
    const i = leaf.findIndex(([k]) => k === key);
    if (i >= 0 && Object.is(leaf[i]![1], value)) return this;
    const nextLeaf = leaf.slice();
    if (i >= 0) nextLeaf[i] = [key, value];
    else nextLeaf.push([key, value]);
    return this.replace(bi, li, branch, nextLeaf, i >= 0 ? this.size : this.size + 1);
  }

  /** A map without `key`; the same map when it was absent. */
  delete(key: string): PMap<V> {
    const h = hash(key);
    const bi = h & MASK;
    const li = (h >>> BITS) & MASK;
    const branch = this.root[bi];
    const leaf = branch?.[li];
    if (!leaf) return this;
    const i = leaf.findIndex(([k]) => k === key);
    if (i < 0) return this;
    const nextLeaf = leaf.filter((_, j) => j !== i);
    return this.replace(bi, li, branch, nextLeaf.length ? nextLeaf : undefined, this.size - 1);
  }

  *entries(): IterableIterator<[string, V]> {
    for (const branch of this.root) {
      if (!branch) continue;
      for (const leaf of branch) if (leaf) for (const [k, v] of leaf) yield [k, v];
    }
  }

  keys(): string[] {
    return Array.from(this.entries(), ([k]) => k);
  }

  values(): V[] {
    return Array.from(this.entries(), ([, v]) => v);
  }

  /** A plain object copy, for tests and debugging. */
  toObject(): Record<string, V> {
    return Object.fromEntries(this.entries());
  }

  private replace(
    bi: number,
    li: number,
    branch: Branch<V> | undefined,
    leaf: Leaf<V> | undefined,
    size: number,
  ): PMap<V> {
    const nextBranch = branch ? branch.slice() : new Array<Leaf<V> | undefined>(WIDTH).fill(undefined);
    nextBranch[li] = leaf;
    const nextRoot = this.root.slice();
    nextRoot[bi] = nextBranch;
    return new PMap<V>(nextRoot, size);
  }
}
