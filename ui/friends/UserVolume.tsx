import { useState } from 'react';
import { useSessionActions } from '../session';
import './userVolume.css';

/**
 * The volume one person is heard at, 0 to 200 %. The voice engine remembers
 * it and applies it in every call; mount it keyed by the person, so another
 * person starts from his own value.
 */
export function UserVolume({ userId, name }: { userId: string; name: string }) {
  const act = useSessionActions();
  const [value, setValue] = useState(() => Math.round(act.getUserVolume(userId) * 100));
  return (
    <>
      <div className="uv-line">
        <span>Volume</span>
        <span className={value > 100 ? 'uv-value loud' : 'uv-value'}>{value}%</span>
      </div>
      <input
        type="range"
        className="uv-slider"
        min={0}
        max={200}
        step={5}
        value={value}
        aria-label={`Volume de ${name}`}
        onChange={(e) => {
          const v = Number(e.target.value);
          setValue(v);
          act.setUserVolume(userId, v / 100);
        }}
      />
    </>
  );
}
