import * as z from 'zod/mini';

// Every record the backend sends goes through one of these schemas before the
// rest of the app sees it. z.object strips keys it does not know, so older
// clients keep working when the backend adds fields; a wrong type, a missing
// required key or an unknown enum value rejects the whole record (and any list
// or frame that contains it).

/** Integers on the wire: times, positions, counts, permission sets. */
const Int = z.int();

/** # followed by exactly six hex digits, either case (no short form). */
export const ROLE_COLOR_PATTERN = /^#[0-9a-fA-F]{6}$/;
export const RoleColorSchema = z
  .string()
  .check(z.regex(ROLE_COLOR_PATTERN, 'cor deve ser # seguido de seis dígitos hexadecimais'));

// ---------------------------------------------------------------------------
// Enumerations

export const ChannelKindSchema = z.enum(['text', 'voice']);
export type ChannelKind = z.infer<typeof ChannelKindSchema>;

/** What others see. "invisible" never appears here: others read it as "offline". */
export const PresenceStatusSchema = z.enum(['online', 'dnd', 'offline']);
export type PresenceStatus = z.infer<typeof PresenceStatusSchema>;

/** What a user chooses for himself. */
export const OwnStatusSchema = z.enum(['online', 'dnd', 'invisible']);
export type OwnStatus = z.infer<typeof OwnStatusSchema>;

export const MoveDirectionSchema = z.enum(['up', 'down']);
export type MoveDirection = z.infer<typeof MoveDirectionSchema>;

export const ModerationActionSchema = z.enum([
  'move',
  'disconnect',
  'mute',
  'unmute',
  'promote',
  'demote',
  'kick',
  'ban',
]);
export type ModerationAction = z.infer<typeof ModerationActionSchema>;

// ---------------------------------------------------------------------------
// Records

export const UserSummarySchema = z.object({
  id: z.string(),
  name: z.string(),
  image: z.optional(z.nullable(z.string())),
});
export type UserSummary = z.infer<typeof UserSummarySchema>;

export const RoleSchema = z.object({
  id: z.string(),
  serverId: z.string(),
  name: z.string(),
  color: z.nullable(RoleColorSchema),
  position: Int,
  hoist: z.boolean(),
  permissions: Int,
});
export type Role = z.infer<typeof RoleSchema>;

export const MemberSchema = z.extend(UserSummarySchema, {
  roleIds: z._default(z.array(z.string()), () => []),
  voiceMuted: z._default(z.boolean(), false),
});
export type Member = z.infer<typeof MemberSchema>;

export const CategorySchema = z.object({
  id: z.string(),
  serverId: z.string(),
  name: z.string(),
  position: Int,
});
export type Category = z.infer<typeof CategorySchema>;

const channelShape = {
  id: z.string(),
  serverId: z.string(),
  name: z.string(),
  position: Int,
  categoryId: z.nullable(z.string()),
};

export const TextChannelSchema = z.object(channelShape);
export type TextChannel = z.infer<typeof TextChannelSchema>;

/** A voice room's id is also its media room id. */
export const VoiceRoomSchema = z.object(channelShape);
export type VoiceRoom = z.infer<typeof VoiceRoomSchema>;

export const ServerSchema = z.object({
  id: z.string(),
  name: z.string(),
  ownerId: z.string(),
  inviteCode: z.string(),
  image: z.optional(z.nullable(z.string())),
  roles: z._default(z.array(RoleSchema), () => []),
  categories: z.array(CategorySchema),
  textChannels: z.array(TextChannelSchema),
  voiceRooms: z.array(VoiceRoomSchema),
  members: z.array(MemberSchema),
});
export type Server = z.infer<typeof ServerSchema>;

export const MessageSchema = z.object({
  id: z.string(),
  channelId: z.string(),
  authorId: z.string(),
  authorName: z.string(),
  authorImage: z.optional(z.nullable(z.string())),
  content: z.string(),
  createdAt: Int,
});
export type Message = z.infer<typeof MessageSchema>;

/**
 * A message shown before the backend confirmed it. `pending` never travels;
 * while it is set the `id` is the nonce the message was sent with.
 */
export type LocalMessage = Message & { pending?: true };

export const DmChannelSchema = z.object({
  id: z.string(),
  other: UserSummarySchema,
  lastMessage: z.nullable(MessageSchema),
  unread: Int,
  updatedAt: Int,
});
export type DmChannel = z.infer<typeof DmChannelSchema>;

export const VoiceStateSchema = z.object({
  userId: z.string(),
  roomId: z.nullable(z.string()),
  muted: z.boolean(),
  deafened: z.boolean(),
  sharing: z.boolean(),
});
export type VoiceState = z.infer<typeof VoiceStateSchema>;

export const QuestSchema = z.object({
  id: z.string(),
  serverId: z.string(),
  title: z.string(),
  done: z.boolean(),
  doneBy: z.nullable(z.string()),
  createdBy: z.string(),
  createdAt: Int,
});
export type Quest = z.infer<typeof QuestSchema>;

export const FriendEntrySchema = z.object({
  id: z.string(),
  user: UserSummarySchema,
});
export type FriendEntry = z.infer<typeof FriendEntrySchema>;

export const FriendListsSchema = z.object({
  friends: z.array(FriendEntrySchema),
  incoming: z.array(FriendEntrySchema),
  outgoing: z.array(FriendEntrySchema),
});
export type FriendLists = z.infer<typeof FriendListsSchema>;

/** Fresh empty lists each time, so no caller can share (and mutate) one default. */
export function emptyFriendLists(): FriendLists {
  return { friends: [], incoming: [], outgoing: [] };
}

export const BootstrapSchema = z.object({
  user: UserSummarySchema,
  servers: z.array(ServerSchema),
  dms: z._default(z.array(DmChannelSchema), () => []),
  friends: z._default(FriendListsSchema, emptyFriendLists),
});
export type Bootstrap = z.infer<typeof BootstrapSchema>;

export const ReadyPayloadSchema = z.object({
  user: UserSummarySchema,
  servers: z.array(ServerSchema),
  presence: z.record(z.string(), PresenceStatusSchema),
  voiceStates: z.array(VoiceStateSchema),
  dms: z._default(z.array(DmChannelSchema), () => []),
  friends: z._default(FriendListsSchema, emptyFriendLists),
  heartbeatIntervalMs: Int,
});
export type ReadyPayload = z.infer<typeof ReadyPayloadSchema>;

export const MessagePageSchema = z.object({
  messages: z.array(MessageSchema),
  hasMore: z.boolean(),
});
export type MessagePage = z.infer<typeof MessagePageSchema>;

export const VoiceTokenSchema = z.object({
  livekitUrl: z.string(),
  token: z.string(),
});
export type VoiceToken = z.infer<typeof VoiceTokenSchema>;

export const BanEntrySchema = z.object({
  user: UserSummarySchema,
  createdAt: Int,
});
export type BanEntry = z.infer<typeof BanEntrySchema>;

export const BanListSchema = z.object({
  bans: z.array(BanEntrySchema),
});
export type BanList = z.infer<typeof BanListSchema>;

export const QuestListSchema = z.object({
  quests: z.array(QuestSchema),
});
export type QuestList = z.infer<typeof QuestListSchema>;

export const AvatarResultSchema = z.object({
  image: z.string(),
});
export type AvatarResult = z.infer<typeof AvatarResultSchema>;

// An error body is read on a best-effort basis: each part that has the right
// type is used and anything else falls back, so a half-formed body still gives
// the caller whatever code or message it does carry.
const optionalText = z.catch(z.optional(z.string()), undefined);

export const ErrorBodySchema = z.object({
  error: z.catch(z.optional(z.object({ code: optionalText, message: optionalText })), undefined),
  code: optionalText,
  message: optionalText,
});
export type ErrorBody = z.infer<typeof ErrorBodySchema>;
