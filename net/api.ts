import type * as z from 'zod/mini';
import {
  AvatarResultSchema,
  BanListSchema,
  BootstrapSchema,
  DmChannelSchema,
  FriendListsSchema,
  MessagePageSchema,
  QuestListSchema,
  ServerSchema,
  VoiceTokenSchema,
  type BanList,
  type Bootstrap,
  type ChannelKind,
  type DmChannel,
  type FriendLists,
  type MessagePage,
  type ModerationBody,
  type MoveDirection,
  type QuestList,
  type RoleInput,
  type RolePatch,
  type Server,
  type VoiceToken,
} from '../model';
import { apiBase } from './config';
import { takeEarly } from './earlyRequest';
import { TokenStore } from './tokenStore';

export const NETWORK_MESSAGE = 'Servidor fora do ar. Tente de novo.';
export const FALLBACK_MESSAGE = 'Algo deu errado.';

/** The failure of a REST call: the answer's status (0 when none came), code and user-facing text. */
export class ApiError extends Error {
  override readonly name = 'ApiError';
  readonly status: number;
  readonly code: string;

  constructor(status: number, code: string, message: string) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

/** A successful answer whose body is not JSON or not the expected record. */
export class ValidationError extends Error {
  override readonly name = 'ValidationError';
  /** The request path whose answer was rejected. */
  readonly path: string;
  /** What was wrong with the answer, for developers; never shown. */
  readonly detail: string;

  constructor(path: string, detail: string) {
    super('Resposta inesperada do servidor.');
    this.path = path;
    this.detail = detail;
  }
}

export interface RequestOptions {
  method?: 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';
  headers?: Record<string, string>;
  /** A JSON text, or the raw bytes of an upload. */
  body?: string | Blob | ArrayBuffer | Uint8Array;
}

/**
 * Sends one request to the backend and returns the answer when its status is
 * 2xx; every other outcome is an ApiError. Nothing is retried and no time
 * limit is set: the caller waits for the answer or a transport failure.
 */
export async function apiRequest(path: string, options: RequestOptions = {}): Promise<Response> {
  const headers = new Headers(options.headers);
  if (options.body !== undefined && !headers.has('Content-Type')) {
    headers.set('Content-Type', 'application/json');
  }
  const token = TokenStore.get();
  if (token) headers.set('Authorization', `Bearer ${token}`);

  const url = apiBase() + path;
  const sentEarly = (options.method ?? 'GET') === 'GET' && options.body === undefined && !options.headers;
  let response: Response;
  try {
    response = await ((sentEarly ? takeEarly(url, token) : null) ??
      globalThis.fetch(url, {
        method: options.method ?? 'GET',
        headers,
        body: options.body as BodyInit | undefined,
      }));
  } catch {
    throw new ApiError(0, 'network', NETWORK_MESSAGE);
  }
  if (response.status >= 200 && response.status <= 299) return response;
  throw await errorFrom(response);
}

async function errorFrom(response: Response): Promise<ApiError> {
  let code = `http_${response.status}`;
  let message = FALLBACK_MESSAGE;
  let parsed: unknown;
  try {
    parsed = JSON.parse(await response.text());
  } catch {
    parsed = undefined;
  }
  if (isObject(parsed)) {
    const inner = isObject(parsed.error) ? parsed.error : {};
    code = textOr(inner.code, textOr(parsed.code, code));
    message = textOr(inner.message, textOr(parsed.message, message));
  }
  return new ApiError(response.status, code, message);
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function textOr(v: unknown, fallback: string): string {
  return typeof v === 'string' ? v : fallback;
}

/** Stores the token an answer hands out in "set-auth-token"; absent or empty leaves the stored one. */
export function adoptAuthToken(response: Response): void {
  const token = response.headers.get('set-auth-token');
  if (token) TokenStore.set(token);
}

// ---------------------------------------------------------------------------
// Endpoint helpers

/** Identifiers come from the backend; encoding keeps any odd one inside its path segment. */
const seg = encodeURIComponent;

function json(method: RequestOptions['method'], body: unknown): RequestOptions {
  return { method, body: JSON.stringify(body) };
}

const EMPTY: RequestOptions = { method: 'POST', body: '{}' };

async function readJson(path: string, response: Response): Promise<unknown> {
  let text: string;
  try {
    text = await response.text();
  } catch {
    // The answer broke off while its body was arriving.
    throw new ApiError(0, 'network', NETWORK_MESSAGE);
  }
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw new ValidationError(path, 'answer is not JSON');
  }
}

async function fetchRecord<S extends z.ZodMiniType>(
  schema: S,
  path: string,
  options: RequestOptions = {},
): Promise<z.output<S>> {
  const response = await apiRequest(path, options);
  const parsed = schema.safeParse(await readJson(path, response));
  if (!parsed.success) throw new ValidationError(path, parsed.error.message);
  return parsed.data;
}

async function send(path: string, options: RequestOptions): Promise<void> {
  await apiRequest(path, options);
}

function upload(blob: Blob): RequestOptions {
  // The media type travels as the body's Content-Type; bytes of unknown type
  // must still not be labelled as JSON.
  return { method: 'POST', headers: { 'Content-Type': blob.type || 'application/octet-stream' }, body: blob };
}

export type FriendTarget = { name: string } | { userId: string };
export type QuestChange = { title: string } | { done: boolean };

// ---------------------------------------------------------------------------
// One operation per endpoint, named after the action that calls it.

export const api = {
  async signIn(email: string, password: string): Promise<void> {
    adoptAuthToken(await apiRequest('/api/auth/sign-in/email', json('POST', { email, password })));
  },

  /** `invite` is a server's invite code, for a backend that admits new accounts only with one. */
  async signUp(name: string, email: string, password: string, invite?: string): Promise<void> {
    const body = invite ? { name, email, password, invite } : { name, email, password };
    adoptAuthToken(await apiRequest('/api/auth/sign-up/email', json('POST', body)));
  },

  signOut: (): Promise<void> => send('/api/auth/sign-out', EMPTY),

  /** The account's e-mail, or null when the answer carries none. */
  async getSessionEmail(): Promise<string | null> {
    const path = '/api/auth/get-session';
    const body = await readJson(path, await apiRequest(path));
    if (!isObject(body) || !isObject(body.user)) return null;
    return typeof body.user.email === 'string' ? body.user.email : null;
  },

  changePassword: (currentPassword: string, newPassword: string): Promise<void> =>
    send(
      '/api/auth/change-password',
      json('POST', { currentPassword, newPassword, revokeOtherSessions: false }),
    ),

  bootstrap: (): Promise<Bootstrap> => fetchRecord(BootstrapSchema, '/bootstrap'),

  createServer: (name: string): Promise<Server> =>
    fetchRecord(ServerSchema, '/servers', json('POST', { name })),

  joinServer: (inviteCode: string): Promise<Server> =>
    fetchRecord(ServerSchema, '/servers/join', json('POST', { inviteCode })),

  /** The newest 50 messages; older pages are never asked for. */
  fetchMessages: (channelId: string): Promise<MessagePage> =>
    fetchRecord(MessagePageSchema, `/channels/${seg(channelId)}/messages?limit=50`),

  createCategory: (serverId: string, name: string): Promise<Server> =>
    fetchRecord(ServerSchema, `/servers/${seg(serverId)}/categories`, json('POST', { name })),

  createChannel: (
    serverId: string,
    kind: ChannelKind,
    name: string,
    categoryId?: string | null,
  ): Promise<Server> =>
    fetchRecord(
      ServerSchema,
      `/servers/${seg(serverId)}/channels`,
      json('POST', categoryId === undefined ? { kind, name } : { kind, name, categoryId }),
    ),

  moveChannel: (channelId: string, direction: MoveDirection, kind: ChannelKind): Promise<Server> =>
    fetchRecord(ServerSchema, `/channels/${seg(channelId)}/move`, json('POST', { direction, kind })),

  /** `categoryId` null takes the channel out of any category. */
  moveChannelToCategory: (channelId: string, kind: ChannelKind, categoryId: string | null): Promise<Server> =>
    fetchRecord(ServerSchema, `/channels/${seg(channelId)}/category`, json('PATCH', { kind, categoryId })),

  moveCategory: (categoryId: string, direction: MoveDirection): Promise<Server> =>
    fetchRecord(ServerSchema, `/categories/${seg(categoryId)}/move`, json('POST', { direction })),

  deleteCategory: (categoryId: string): Promise<Server> =>
    fetchRecord(ServerSchema, `/categories/${seg(categoryId)}`, { method: 'DELETE' }),

  reorderServers: (serverIds: string[]): Promise<void> =>
    send('/me/server-order', json('PUT', { serverIds })),

  updateName: (name: string): Promise<void> => send('/me', json('PATCH', { name })),

  createRole: (serverId: string, input: RoleInput): Promise<Server> =>
    fetchRecord(ServerSchema, `/servers/${seg(serverId)}/roles`, json('POST', input)),

  updateRole: (roleId: string, patch: RolePatch): Promise<Server> =>
    fetchRecord(ServerSchema, `/roles/${seg(roleId)}`, json('PATCH', patch)),

  deleteRole: (roleId: string): Promise<Server> =>
    fetchRecord(ServerSchema, `/roles/${seg(roleId)}`, { method: 'DELETE' }),

  moveRole: (roleId: string, direction: MoveDirection): Promise<Server> =>
    fetchRecord(ServerSchema, `/roles/${seg(roleId)}/move`, json('POST', { direction })),

  setMemberRoles: (serverId: string, userId: string, roleIds: string[]): Promise<Server> =>
    fetchRecord(
      ServerSchema,
      `/servers/${seg(serverId)}/members/${seg(userId)}/roles`,
      json('PUT', { roleIds }),
    ),

  renameServer: (serverId: string, name: string): Promise<Server> =>
    fetchRecord(ServerSchema, `/servers/${seg(serverId)}`, json('PATCH', { name })),

  regenerateInvite: (serverId: string): Promise<Server> =>
    fetchRecord(ServerSchema, `/servers/${seg(serverId)}/invite/regenerate`, EMPTY),

  loadBans: (serverId: string): Promise<BanList> =>
    fetchRecord(BanListSchema, `/servers/${seg(serverId)}/bans`),

  unban: (serverId: string, userId: string): Promise<void> =>
    send(`/servers/${seg(serverId)}/bans/${seg(userId)}`, { method: 'DELETE' }),

  openDm: (userId: string): Promise<DmChannel> =>
    fetchRecord(DmChannelSchema, '/dms', json('POST', { userId })),

  /** Exactly one of `name` (exact user name) or `userId`. */
  sendFriendRequest: (target: FriendTarget): Promise<FriendLists> =>
    fetchRecord(FriendListsSchema, '/friends/request', json('POST', target)),

  /** Accepts an incoming request; `linkId` is the FriendEntry's id. */
  acceptFriend: (linkId: string): Promise<FriendLists> =>
    fetchRecord(FriendListsSchema, `/friends/${seg(linkId)}/accept`, EMPTY),

  /** Ends a friendship, declines an incoming request or cancels an outgoing one. */
  removeFriend: (linkId: string): Promise<FriendLists> =>
    fetchRecord(FriendListsSchema, `/friends/${seg(linkId)}`, { method: 'DELETE' }),

  fetchQuests: (serverId: string): Promise<QuestList> =>
    fetchRecord(QuestListSchema, `/servers/${seg(serverId)}/quests`),

  addQuest: (serverId: string, title: string): Promise<QuestList> =>
    fetchRecord(QuestListSchema, `/servers/${seg(serverId)}/quests`, json('POST', { title })),

  /** Renames a mission or marks it done/undone: one of the two per call. */
  patchQuest: (questId: string, change: QuestChange): Promise<QuestList> =>
    fetchRecord(QuestListSchema, `/quests/${seg(questId)}`, json('PATCH', change)),

  removeQuest: (questId: string): Promise<QuestList> =>
    fetchRecord(QuestListSchema, `/quests/${seg(questId)}`, { method: 'DELETE' }),

  clearDoneQuests: (serverId: string): Promise<QuestList> =>
    fetchRecord(QuestListSchema, `/servers/${seg(serverId)}/quests/done`, { method: 'DELETE' }),

  leaveServer: (serverId: string): Promise<void> => send(`/servers/${seg(serverId)}/leave`, EMPTY),

  moderate: (serverId: string, body: ModerationBody): Promise<void> =>
    send(`/servers/${seg(serverId)}/moderation`, json('POST', body)),

  /** `image` is the encoded picture; its `type` becomes the Content-Type. */
  uploadServerIcon: (serverId: string, image: Blob): Promise<Server> =>
    fetchRecord(ServerSchema, `/servers/${seg(serverId)}/icon`, upload(image)),

  /** Returns the new avatar URL. */
  async updateAvatar(image: Blob): Promise<string> {
    return (await fetchRecord(AvatarResultSchema, '/me/avatar', upload(image))).image;
  },

  voiceToken: (roomId: string): Promise<VoiceToken> =>
    fetchRecord(VoiceTokenSchema, `/rooms/${seg(roomId)}/token`, EMPTY),
};

export type Api = typeof api;
