import type { PresenceStatus } from '../../model';
import { Avatar } from '../shell/Avatar';
import { presenceOf } from './rules';

/** A presence dot in its theme colour; `ring` is the colour of the gap around it. */
export function PresenceDot({ status, size, ring }: { status: PresenceStatus; size: number; ring?: string }) {
  const { tone } = presenceOf(status);
  return (
    <span
      className="presence-dot"
      data-tone={tone}
      style={{
        width: size,
        height: size,
        background: `var(--${tone})`,
        boxShadow: ring ? `0 0 0 2px var(--${ring})` : undefined,
      }}
    />
  );
}

/** An avatar with the presence dot at its lower right. */
export function PresenceAvatar(p: {
  name: string;
  image: string | null | undefined;
  size: number;
  status: PresenceStatus;
  ring: 'surface-1' | 'bg';
}) {
  return (
    <span className="presence-avatar" style={{ width: p.size, height: p.size }}>
      <Avatar name={p.name} image={p.image} size={p.size} />
      <span className="presence-avatar-dot">
        <PresenceDot status={p.status} size={12} ring={p.ring} />
      </span>
    </span>
  );
}
