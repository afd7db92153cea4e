import * as z from 'zod/mini';
import { ChannelKindSchema, ModerationActionSchema, MoveDirectionSchema, RoleColorSchema } from './records';

// Request bodies with the limits the backend enforces. The client itself does
// not check them before sending (its views limit their own inputs); they are
// here so that both sides, and the tests of both sides, share one definition.
//
// A "trimmed" field loses surrounding white space first, and the limit counts
// UTF-16 code units of what remains (JS string length), so "  name  " is
// measured as 4 and stored as "name".

/**
 * A string whose length in UTF-16 code units (JS `length`) lies in min..max.
 * Zod's own min/max count code points, which would let a name of 60 emoji
 * (120 units) pass a 60 limit, so lengths are checked here instead.
 */
export function textOfLength(min: number, max = Infinity) {
  return z.string().check((ctx) => {
    const length = ctx.value.length;
    if (length < min) {
      ctx.issues.push({
        code: 'too_small',
        origin: 'string',
        minimum: min,
        inclusive: true,
        input: ctx.value,
        message: min === 1 ? 'não pode ficar vazio' : `no mínimo ${min} caracteres`,
      });
    } else if (length > max) {
      ctx.issues.push({
        code: 'too_big',
        origin: 'string',
        maximum: max,
        inclusive: true,
        input: ctx.value,
        message: `no máximo ${max} caracteres`,
      });
    }
  });
}

/** Surrounding white space removed first; the limit applies to what remains. */
export function trimmedText(max: number) {
  return z.pipe(z.string().check(z.trim()), textOfLength(1, max));
}

const trimmed = trimmedText;
const nonEmpty = textOfLength(1);

export const SignInBodySchema = z.object({
  email: z.string(),
  password: z.string(),
});
export type SignInBody = z.infer<typeof SignInBodySchema>;

export const SignUpBodySchema = z.object({
  name: z.string(),
  email: z.string(),
  password: z.string(),
  /** A server's invite code; needed where only invited people may sign up. */
  invite: z.optional(z.string()),
});
export type SignUpBody = z.infer<typeof SignUpBodySchema>;

export const PasswordChangeBodySchema = z.object({
  currentPassword: z.string(),
  newPassword: z.string(),
  revokeOtherSessions: z.boolean(),
});
export type PasswordChangeBody = z.infer<typeof PasswordChangeBodySchema>;

export const SERVER_NAME_MAX = 60;
export const INVITE_CODE_MAX = 32;
export const CATEGORY_NAME_MAX = 40;
export const CHANNEL_NAME_MAX = 40;
export const ROLE_NAME_MAX = 32;
export const MEMBER_ROLES_MAX = 50;
export const SERVER_ORDER_MAX = 200;
export const QUEST_TITLE_MAX = 120;
export const USER_NAME_MAX = 32;
export const MESSAGE_PAGE_MAX = 100;
export const MESSAGE_PAGE_DEFAULT = 50;

export const ServerNameBodySchema = z.object({
  name: trimmed(SERVER_NAME_MAX),
});
export type ServerNameBody = z.infer<typeof ServerNameBodySchema>;

export const JoinBodySchema = z.object({
  inviteCode: trimmed(INVITE_CODE_MAX),
});
export type JoinBody = z.infer<typeof JoinBodySchema>;

export const CategoryCreateBodySchema = z.object({
  name: trimmed(CATEGORY_NAME_MAX),
});
export type CategoryCreateBody = z.infer<typeof CategoryCreateBodySchema>;

export const ChannelCreateBodySchema = z.object({
  kind: ChannelKindSchema,
  name: trimmed(CHANNEL_NAME_MAX),
  categoryId: z.optional(z.nullable(z.string())),
});
export type ChannelCreateBody = z.infer<typeof ChannelCreateBodySchema>;

export const MoveBodySchema = z.object({
  direction: MoveDirectionSchema,
});
export type MoveBody = z.infer<typeof MoveBodySchema>;

export const ChannelMoveBodySchema = z.object({
  direction: MoveDirectionSchema,
  kind: ChannelKindSchema,
});
export type ChannelMoveBody = z.infer<typeof ChannelMoveBodySchema>;

/** `categoryId` must be present; null takes the channel out of any category. */
export const ChannelCategoryBodySchema = z.object({
  kind: ChannelKindSchema,
  categoryId: z.nullable(z.string()),
});
export type ChannelCategoryBody = z.infer<typeof ChannelCategoryBodySchema>;

/**
 * Query of the message history request. Query values arrive as text, so
 * `limit` is read from a decimal string (a number is accepted too).
 */
export const MessageQuerySchema = z.object({
  before: z.optional(z.string()),
  limit: z._default(
    z.pipe(
      z.union([
        z.number(),
        z.pipe(z.string().check(z.regex(/^\d+$/, 'limit deve ser um número inteiro')), z.transform(Number)),
      ]),
      z.int().check(z.minimum(1)).check(z.maximum(MESSAGE_PAGE_MAX)),
    ),
    MESSAGE_PAGE_DEFAULT,
  ),
});
export type MessageQuery = z.infer<typeof MessageQuerySchema>;

export const RoleInputSchema = z.object({
  name: trimmed(ROLE_NAME_MAX),
  color: z.optional(z.nullable(RoleColorSchema)),
  permissions: z.optional(z.int().check(z.minimum(0)).check(z.maximum(63))),
  hoist: z.optional(z.boolean()),
});
export type RoleInput = z.infer<typeof RoleInputSchema>;

export const RolePatchSchema = z.partial(RoleInputSchema);
export type RolePatch = z.infer<typeof RolePatchSchema>;

export const MemberRolesBodySchema = z.object({
  roleIds: z.array(z.string()).check(z.maxLength(MEMBER_ROLES_MAX)),
});
export type MemberRolesBody = z.infer<typeof MemberRolesBodySchema>;

export const ServerOrderBodySchema = z.object({
  serverIds: z.array(z.string()).check(z.maxLength(SERVER_ORDER_MAX)),
});
export type ServerOrderBody = z.infer<typeof ServerOrderBodySchema>;

// A move without a destination cannot be carried out; refusing it here gives
// the sender a clear error instead of a silent no-op.
export const ModerationBodySchema = z
  .object({
    targetId: z.string(),
    action: ModerationActionSchema,
    roomId: z.optional(z.string()),
  })
  .check(
    z.refine((b) => b.action !== 'move' || b.roomId !== undefined, {
      path: ['roomId'],
      message: 'mover exige a sala de destino',
    }),
  );
export type ModerationBody = z.infer<typeof ModerationBodySchema>;

export const DmOpenBodySchema = z.object({
  userId: nonEmpty,
});
export type DmOpenBody = z.infer<typeof DmOpenBodySchema>;

export const QuestCreateBodySchema = z.object({
  title: trimmed(QUEST_TITLE_MAX),
});
export type QuestCreateBody = z.infer<typeof QuestCreateBodySchema>;

export const QuestPatchBodySchema = z.object({
  title: z.optional(trimmed(QUEST_TITLE_MAX)),
  done: z.optional(z.boolean()),
});
export type QuestPatchBody = z.infer<typeof QuestPatchBodySchema>;

// The request names its target either by exact user name or by id. With
// neither there is nobody to ask, and with both it would be unclear which one
// counts, so exactly one is required.
export const FriendRequestBodySchema = z
  .object({
    name: z.optional(trimmed(USER_NAME_MAX)),
    userId: z.optional(nonEmpty),
  })
  .check(
    z.refine((b) => (b.name === undefined) !== (b.userId === undefined), {
      path: ['name'],
      message: 'informe exatamente um entre name e userId',
    }),
  );
export type FriendRequestBody = z.infer<typeof FriendRequestBodySchema>;

// The display name follows the same rule as the settings view: trimmed, 1..32.
export const ProfileNameBodySchema = z.object({
  name: trimmed(USER_NAME_MAX),
});
export type ProfileNameBody = z.infer<typeof ProfileNameBodySchema>;

export const BODY_SCHEMAS = {
  SignInBody: SignInBodySchema,
  SignUpBody: SignUpBodySchema,
  PasswordChangeBody: PasswordChangeBodySchema,
  ServerNameBody: ServerNameBodySchema,
  JoinBody: JoinBodySchema,
  CategoryCreateBody: CategoryCreateBodySchema,
  ChannelCreateBody: ChannelCreateBodySchema,
  MoveBody: MoveBodySchema,
  ChannelMoveBody: ChannelMoveBodySchema,
  ChannelCategoryBody: ChannelCategoryBodySchema,
  MessageQuery: MessageQuerySchema,
  RoleInput: RoleInputSchema,
  RolePatch: RolePatchSchema,
  MemberRolesBody: MemberRolesBodySchema,
  ServerOrderBody: ServerOrderBodySchema,
  ModerationBody: ModerationBodySchema,
  DmOpenBody: DmOpenBodySchema,
  QuestCreateBody: QuestCreateBodySchema,
  QuestPatchBody: QuestPatchBodySchema,
  FriendRequestBody: FriendRequestBodySchema,
  ProfileNameBody: ProfileNameBodySchema,
} as const;

export type BodyName = keyof typeof BODY_SCHEMAS;
export type BodyOf<K extends BodyName> = z.infer<(typeof BODY_SCHEMAS)[K]>;

export type BodyCheck<T> = { ok: true; value: T } | { ok: false; field: string; message: string };

/**
 * Checks a request body against its limits. On success `value` is the body as
 * the backend keeps it (trimmed, defaults filled, unknown keys dropped); on
 * failure `field` names the first offending field as a dotted path ("" for the
 * body itself) and `message` says what is wrong with it.
 */
export function checkBody<K extends BodyName>(name: K, value: unknown): BodyCheck<BodyOf<K>> {
  const result = BODY_SCHEMAS[name].safeParse(value);
  if (result.success) return { ok: true, value: result.data as BodyOf<K> };
  const issue = result.error.issues[0];
  return {
    ok: false,
    field: issue ? issue.path.map(String).join('.') : '',
    message: issue ? issue.message : 'corpo inválido',
  };
}
