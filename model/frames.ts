import * as z from 'zod/mini';
import {
  DmChannelSchema,
  FriendListsSchema,
  MemberSchema,
  MessageSchema,
  OwnStatusSchema,
  PresenceStatusSchema,
  QuestSchema,
  ReadyPayloadSchema,
  ServerSchema,
  VoiceStateSchema,
} from './records';
import { textOfLength, trimmedText } from './bodies';

// Gateway frames: one JSON object {t, d} per WebSocket text message.

// ---------------------------------------------------------------------------
// Client to server

export const MESSAGE_CONTENT_MAX = 2000;
export const NONCE_MAX = 64;

/**
 * The client frames with the limits the backend applies to them. The client
 * builds its frames from its own state and does not run them through this;
 * it is here for the backend's tests and for anyone reading frames the client
 * sent. A "voice:leave" without `d` counts as one with an empty `d`.
 */
// The two frame unions are built on first use: the page needs them only once
// the gateway connects, and building them costs start-up time before that.
function buildClientFrameSchema() {
  return z.discriminatedUnion('t', [
    z.object({ t: z.literal('hello'), d: z.object({ token: textOfLength(1) }) }),
    z.object({ t: z.literal('ping'), d: z.object({ t: z.number() }) }),
    z.object({
      t: z.literal('message:send'),
      d: z.object({
        channelId: z.string(),
        content: trimmedText(MESSAGE_CONTENT_MAX),
        nonce: textOfLength(1, NONCE_MAX),
      }),
    }),
    z.object({ t: z.literal('voice:join'), d: z.object({ roomId: z.string() }) }),
    z.object({
      t: z.literal('voice:leave'),
      d: z._default(z.object({}), () => ({})),
    }),
    z.object({
      t: z.literal('voice:state'),
      d: z.object({ muted: z.boolean(), deafened: z.boolean(), sharing: z.boolean() }),
    }),
    z.object({
      t: z.literal('stream:watch'),
      d: z.object({ sharerId: z.string(), watching: z.boolean() }),
    }),
    z.object({ t: z.literal('channel:read'), d: z.object({ channelId: z.string() }) }),
    z.object({ t: z.literal('presence:set'), d: z.object({ status: OwnStatusSchema }) }),
  ]);
}
let clientFrames: ReturnType<typeof buildClientFrameSchema> | undefined;
export const clientFrameSchema = () => (clientFrames ??= buildClientFrameSchema());

export type ClientFrame = z.infer<ReturnType<typeof buildClientFrameSchema>>;
export type ClientFrameType = ClientFrame['t'];
export type ClientFrameOf<T extends ClientFrameType> = Extract<ClientFrame, { t: T }>;
/** Like ClientFrame, but "voice:leave" may leave out its empty `d`. */
export type ClientFrameInput = z.input<ReturnType<typeof buildClientFrameSchema>>;

/** The JSON text of a client frame: exactly the two members t and d. */
export function encodeClientFrame(frame: ClientFrame | ClientFrameInput): string {
  return JSON.stringify({ t: frame.t, d: frame.d ?? {} });
}

// ---------------------------------------------------------------------------
// Server to client

/** The subset of moderation actions whose target is told about them. */
export const ModerationEventActionSchema = z.enum(['move', 'disconnect', 'mute', 'unmute', 'kick']);
export type ModerationEventAction = z.infer<typeof ModerationEventActionSchema>;

function buildServerFrameSchema() {
  return z.discriminatedUnion('t', [
    z.object({ t: z.literal('ready'), d: ReadyPayloadSchema }),
    z.object({ t: z.literal('pong'), d: z.object({ t: z.number() }) }),
    z.object({
      t: z.literal('message:new'),
      d: z.object({ message: MessageSchema, nonce: z.optional(z.string()) }),
    }),
    z.object({
      t: z.literal('presence:update'),
      d: z.object({ userId: z.string(), status: PresenceStatusSchema }),
    }),
    z.object({ t: z.literal('voice:state'), d: VoiceStateSchema }),
    z.object({ t: z.literal('server:created'), d: z.object({ server: ServerSchema }) }),
    z.object({ t: z.literal('server:updated'), d: z.object({ server: ServerSchema }) }),
    z.object({ t: z.literal('dm:channel'), d: z.object({ channel: DmChannelSchema }) }),
    z.object({ t: z.literal('friends:update'), d: FriendListsSchema }),
    z.object({
      t: z.literal('quests:update'),
      d: z.object({ serverId: z.string(), quests: z.array(QuestSchema) }),
    }),
    z.object({
      t: z.literal('server:member_joined'),
      d: z.object({ serverId: z.string(), member: MemberSchema }),
    }),
    z.object({
      t: z.literal('moderation'),
      d: z.object({
        serverId: z.string(),
        action: ModerationEventActionSchema,
        roomId: z.optional(z.string()),
        byName: z.string(),
      }),
    }),
    z.object({
      t: z.literal('stream:viewer'),
      d: z.object({
        viewerId: z.string(),
        viewerName: z.string(),
        sharerId: z.string(),
        watching: z.boolean(),
      }),
    }),
    z.object({
      t: z.literal('error'),
      d: z.object({ code: z.string(), message: z.string(), nonce: z.optional(z.string()) }),
    }),
  ]);
}
let serverFrames: ReturnType<typeof buildServerFrameSchema> | undefined;
export const serverFrameSchema = () => (serverFrames ??= buildServerFrameSchema());

export type ServerFrame = z.infer<ReturnType<typeof buildServerFrameSchema>>;
export type ServerFrameType = ServerFrame['t'];
export type ServerFrameOf<T extends ServerFrameType> = Extract<ServerFrame, { t: T }>;

export const SERVER_FRAME_TYPES: readonly ServerFrameType[] = Object.freeze([
  'ready',
  'pong',
  'message:new',
  'presence:update',
  'voice:state',
  'server:created',
  'server:updated',
  'dm:channel',
  'friends:update',
  'quests:update',
  'server:member_joined',
  'moderation',
  'stream:viewer',
  'error',
] as const);

export const CLIENT_FRAME_TYPES: readonly ClientFrameType[] = Object.freeze([
  'hello',
  'ping',
  'message:send',
  'voice:join',
  'voice:leave',
  'voice:state',
  'stream:watch',
  'channel:read',
  'presence:set',
] as const);

/**
 * Larger frames are refused before parsing. A full "ready" for a big group of
 * friends is well under a megabyte; this leaves ample room while keeping a
 * runaway or hostile peer from making the page parse hundreds of megabytes.
 */
export const MAX_FRAME_CHARS = 16 * 1024 * 1024;

/**
 * Parses and validates one incoming frame. Anything that is not a known,
 * well-formed frame gives null; this never throws.
 */
export function decodeServerFrame(text: string): ServerFrame | null {
  if (typeof text !== 'string' || text.length > MAX_FRAME_CHARS) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  return parseServerFrame(raw);
}

/** Validates an already parsed frame; null when it is not a valid server frame. */
export function parseServerFrame(raw: unknown): ServerFrame | null {
  try {
    const result = serverFrameSchema().safeParse(raw);
    return result.success ? result.data : null;
  } catch {
    return null;
  }
}

/** Validates a client frame as the backend would; null when it is not valid. */
export function parseClientFrame(raw: unknown): ClientFrame | null {
  try {
    const result = clientFrameSchema().safeParse(raw);
    return result.success ? result.data : null;
  } catch {
    return null;
  }
}
