import { avatarGrey, initialsOf } from './avatarRules';
import './avatar.css';

export interface AvatarProps {
  name: string;
  image?: string | null | undefined;
  size?: number;
  className?: string;
}

export function Avatar({ name, image, size = 32, className }: AvatarProps) {
  const cls = className ? `avatar ${className}` : 'avatar';
  if (image) {
    return (
      <img
        className={cls}
        src={image}
        alt=""
        aria-hidden="true"
        draggable={false}
        style={{ width: size, height: size }}
      />
    );
  }
  return (
    <span
      className={cls}
      aria-hidden="true"
      data-grey={avatarGrey(name)}
      style={{
        width: size,
        height: size,
        background: avatarGrey(name),
        fontSize: Math.max(8, Math.round(size * 0.34)),
      }}
    >
      {initialsOf(name)}
    </span>
  );
}
