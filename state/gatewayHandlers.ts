// The session store's answers to gateway frames: each frame goes through its
// reducer, with the cues (notifications, sounds, read marks) it calls for.
// The voice frames go to the call.
import type { DmChannel, FriendLists, ReadyPayload, ServerFrameOf } from '../model';
import type { Call } from './call';
import { loadNotifyPrefs, notificationFor } from './notify';
import type { GatewayStatus } from './ports';
import { isViewingDm, receiveDmChannel } from './reducers/dms';
import { receiveMessage } from './reducers/messages';
import { applyPresence, setFriends } from './reducers/presence';
import { setQuests } from './reducers/quests';
import { addMember, mergeServer } from './reducers/servers';
import { applyReady } from './reducers/session';
import { quietly, type StoreHost } from './storeHost';
import type { SessionState } from './types';

function onStatus(host: StoreHost, status: GatewayStatus): void {
  const s = host.getState();
  if (status !== s.gatewayStatus) host.set({ ...s, gatewayStatus: status });
}

function onReady(host: StoreHost, call: Call, payload: ReadyPayload): void {
  host.set(applyReady(host.getState(), payload));
  const status = host.getState().myStatus;
  if (status !== 'online') host.gateway.send({ t: 'presence:set', d: { status } });
  call.onReady(payload);
}

function onMessage(host: StoreHost, { message, nonce }: ServerFrameOf<'message:new'>['d']): void {
  const s = host.getState();
  const focused = host.focused();
  const note = notificationFor(s, message, loadNotifyPrefs(host.prefs), focused);
  if (note) quietly(() => host.platform.notify(note.title, note.body));
  const fromOther = s.user !== null && message.authorId !== s.user.id;
  if (fromOther) {
    if (focused && isViewingDm(s, message.channelId)) {
      host.gateway.send({ t: 'channel:read', d: { channelId: message.channelId } });
    } else if (s.dms.some((d) => d.id === message.channelId)) {
      host.sounds.dm();
    }
  }
  host.set(receiveMessage(host.getState(), message, nonce));
}

function onDmChannel(host: StoreHost, channel: DmChannel): void {
  const s = host.getState();
  const viewing = isViewingDm(s, channel.id) && host.focused();
  const listed = s.dms.some((d) => d.id === channel.id);
  const last = channel.lastMessage;
  if (!listed && !viewing && last && s.user && last.authorId !== s.user.id) host.sounds.dm();
  host.set(receiveDmChannel(s, channel, viewing));
  if (viewing) host.gateway.send({ t: 'channel:read', d: { channelId: channel.id } });
}

function onFriends(host: StoreHost, lists: FriendLists): void {
  if (lists.incoming.length > host.getState().friends.incoming.length) host.sounds.dm();
  host.set(setFriends(host.getState(), lists));
}

export function listenToGateway(host: StoreHost, call: Call): void {
  const g = host.gateway;
  const apply = (fn: (s: SessionState) => SessionState) => host.set(fn(host.getState()));
  g.on('status', (status) => onStatus(host, status));
  g.on('ready', (payload) => onReady(host, call, payload));
  g.on('message', (d) => onMessage(host, d));
  g.on('presence', (d) => apply((s) => applyPresence(s, d.userId, d.status)));
  g.on('serverCreated', (d) => apply((s) => mergeServer(s, d.server)));
  g.on('serverUpdated', (d) => apply((s) => mergeServer(s, d.server)));
  g.on('dmChannel', (d) => onDmChannel(host, d.channel));
  g.on('questsUpdate', (d) => apply((s) => setQuests(s, d.serverId, d.quests)));
  g.on('friendsUpdate', (lists) => onFriends(host, lists));
  g.on('memberJoined', (d) => apply((s) => addMember(s, d.serverId, d.member)));
  // The backend's refusals change nothing: a refused message stays pending.
  g.on('serverError', () => undefined);
  g.on('voiceState', call.onVoiceState);
  g.on('moderation', call.onModeration);
  g.on('streamViewer', call.onStreamViewer);
}
