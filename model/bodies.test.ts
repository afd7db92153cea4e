import { describe, expect, it } from 'vitest';
import { BODY_SCHEMAS, checkBody, type BodyName } from './bodies';

const spaces = (n: number) => ' '.repeat(n);
const text = (n: number) => 'a'.repeat(n);
// One emoji is two UTF-16 code units.
const emojis = (n: number) => '😀'.repeat(n);

describe('trimmed text limits', () => {
  // [body, field, max, extra fields]
  const limits: [BodyName, string, number, Record<string, unknown>][] = [
    ['ServerNameBody', 'name', 60, {}],
    ['JoinBody', 'inviteCode', 32, {}],
    ['CategoryCreateBody', 'name', 40, {}],
    ['ChannelCreateBody', 'name', 40, { kind: 'text' }],
    ['RoleInput', 'name', 32, {}],
    ['QuestCreateBody', 'title', 120, {}],
    ['ProfileNameBody', 'name', 32, {}],
  ];

  it.each(limits)(
    '%s.%s accepts exactly the limit with surrounding spaces and stores it trimmed',
    (body, field, max, extra) => {
      const result = checkBody(body, { ...extra, [field]: `${spaces(3)}${text(max)}\t\n` });
      expect(result).toEqual({ ok: true, value: expect.objectContaining({ [field]: text(max) }) });
    },
  );

  it.each(limits)('%s.%s refuses one unit over the limit', (body, field, max, extra) => {
    expect(checkBody(body, { ...extra, [field]: text(max + 1) })).toMatchObject({ ok: false, field });
  });

  it.each(limits)('%s.%s refuses a value of only spaces', (body, field, _max, extra) => {
    expect(checkBody(body, { ...extra, [field]: spaces(5) })).toMatchObject({ ok: false, field });
  });

  it('counts UTF-16 code units, so each emoji counts two', () => {
    expect(checkBody('ServerNameBody', { name: emojis(30) }).ok).toBe(true);
    expect(checkBody('ServerNameBody', { name: `${emojis(30)}a` })).toMatchObject({
      ok: false,
      field: 'name',
    });
  });
});

describe('valid and invalid bodies', () => {
  const ok = (body: BodyName, value: unknown) => [body, value, true, ''] as const;
  const bad = (body: BodyName, value: unknown, field: string) => [body, value, false, field] as const;

  it.each([
    ok('SignInBody', { email: 'a@b.c', password: 'x' }),
    bad('SignInBody', { email: 'a@b.c' }, 'password'),
    ok('SignUpBody', { name: 'Ana', email: 'a@b.c', password: 'segredo12' }),
    ok('PasswordChangeBody', { currentPassword: 'a', newPassword: 'b', revokeOtherSessions: false }),
    bad('PasswordChangeBody', { currentPassword: 'a', newPassword: 'b' }, 'revokeOtherSessions'),
    ok('ChannelCreateBody', { kind: 'voice', name: 'Sala' }),
    ok('ChannelCreateBody', { kind: 'text', name: 'geral', categoryId: null }),
    ok('ChannelCreateBody', { kind: 'text', name: 'geral', categoryId: 'c1' }),
    bad('ChannelCreateBody', { kind: 'video', name: 'x' }, 'kind'),
    ok('MoveBody', { direction: 'up' }),
    bad('MoveBody', { direction: 'left' }, 'direction'),
    ok('ChannelMoveBody', { direction: 'down', kind: 'voice' }),
    bad('ChannelMoveBody', { direction: 'down' }, 'kind'),
    ok('ChannelCategoryBody', { kind: 'text', categoryId: null }),
    bad('ChannelCategoryBody', { kind: 'text' }, 'categoryId'),
    ok('RoleInput', { name: 'Mod', color: '#ABCdef', permissions: 63, hoist: true }),
    ok('RoleInput', { name: 'Mod', color: null }),
    bad('RoleInput', { name: 'Mod', color: '#abc' }, 'color'),
    bad('RoleInput', { name: 'Mod', color: 'abcdef' }, 'color'),
    bad('RoleInput', { name: 'Mod', permissions: 64 }, 'permissions'),
    bad('RoleInput', { name: 'Mod', permissions: -1 }, 'permissions'),
    bad('RoleInput', { name: 'Mod', permissions: 1.5 }, 'permissions'),
    bad('RoleInput', { color: '#000000' }, 'name'),
    ok('RolePatch', {}),
    ok('RolePatch', { hoist: false }),
    bad('RolePatch', { name: '   ' }, 'name'),
    bad('RolePatch', { permissions: 128 }, 'permissions'),
    ok('MemberRolesBody', { roleIds: Array.from({ length: 50 }, (_, i) => `r${i}`) }),
    bad('MemberRolesBody', { roleIds: Array.from({ length: 51 }, (_, i) => `r${i}`) }, 'roleIds'),
    bad('MemberRolesBody', { roleIds: ['r1', 2] }, 'roleIds.1'),
    ok('ServerOrderBody', { serverIds: Array.from({ length: 200 }, (_, i) => `s${i}`) }),
    bad('ServerOrderBody', { serverIds: Array.from({ length: 201 }, (_, i) => `s${i}`) }, 'serverIds'),
    ok('ModerationBody', { targetId: 'u', action: 'move', roomId: 'v1' }),
    ok('ModerationBody', { targetId: 'u', action: 'ban' }),
    ok('ModerationBody', { targetId: 'u', action: 'promote' }),
    bad('ModerationBody', { targetId: 'u', action: 'move' }, 'roomId'),
    bad('ModerationBody', { targetId: 'u', action: 'timeout' }, 'action'),
    ok('DmOpenBody', { userId: 'u1' }),
    bad('DmOpenBody', { userId: '' }, 'userId'),
    ok('QuestPatchBody', { done: true }),
    ok('QuestPatchBody', { title: ' Nova ' }),
    bad('QuestPatchBody', { title: '  ' }, 'title'),
    bad('QuestPatchBody', { done: 'yes' }, 'done'),
    ok('FriendRequestBody', { name: ' Ana ' }),
    ok('FriendRequestBody', { userId: 'u1' }),
    bad('FriendRequestBody', {}, 'name'),
    bad('FriendRequestBody', { name: 'Ana', userId: 'u1' }, 'name'),
    bad('FriendRequestBody', { userId: '' }, 'userId'),
    bad('ProfileNameBody', { name: 7 }, 'name'),
  ])('%s %j -> ok %s', (body, value, valid, field) => {
    const result = checkBody(body, value);
    expect(result.ok).toBe(valid);
    if (!result.ok) {
      expect(result.field).toBe(field);
      expect(result.message).not.toBe('');
    }
  });

  it.each(Object.keys(BODY_SCHEMAS) as BodyName[])('%s refuses a body that is not an object', (body) => {
    for (const value of [null, 'x', 1, []]) {
      expect(checkBody(body, value)).toMatchObject({ ok: false, field: '' });
    }
  });

  it('returns the body as kept: unknown keys dropped, values trimmed', () => {
    expect(checkBody('QuestPatchBody', { title: ' a ', done: false, admin: true })).toEqual({
      ok: true,
      value: { title: 'a', done: false },
    });
  });
});

describe('message history query', () => {
  it.each([
    [{}, 50],
    [{ limit: '50' }, 50],
    [{ limit: '1' }, 1],
    [{ limit: '100' }, 100],
    [{ limit: 20 }, 20],
  ])('%j reads limit %i', (query, limit) => {
    expect(checkBody('MessageQuery', query)).toEqual({ ok: true, value: { limit } });
  });

  it.each([
    { limit: '0' },
    { limit: '101' },
    { limit: 'abc' },
    { limit: '1.5' },
    { limit: '-3' },
    { limit: '' },
  ])('refuses %j', (query) => {
    expect(checkBody('MessageQuery', query)).toMatchObject({ ok: false, field: 'limit' });
  });
});
