import type { LocalMessage } from '../../model/records';

export const GROUP_GAP_MS = 300_000;

export interface ChatRow {
  message: LocalMessage;
  /** True when the row opens a group (avatar, name and time shown). */
  head: boolean;
}

/**
 * Each message is compared with the one just before it (not with the head of
 * its group), so a long run with short gaps stays one group.
 */
export function groupMessages(messages: readonly LocalMessage[]): ChatRow[] {
  return messages.map((message, i) => {
    const prev = i > 0 ? messages[i - 1] : undefined;
    const continues =
      prev !== undefined &&
      prev.authorId === message.authorId &&
      message.createdAt - prev.createdAt < GROUP_GAP_MS;
    return { message, head: !continues };
  });
}

const timeFormat = new Intl.DateTimeFormat('pt-BR', { hour: '2-digit', minute: '2-digit', hour12: false });

/** Local hour and minute, two digits each ("09:05"). */
export function timeLabel(createdAt: number): string {
  return timeFormat.format(new Date(createdAt));
}

/** White-space runs, line breaks included, show as one space. */
export function flattenWhitespace(text: string): string {
  return text.replace(/\s+/g, ' ');
}
