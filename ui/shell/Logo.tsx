import { useId } from 'react';

const INK = '#0B0B0C';
const WHISKERS: ReadonlyArray<readonly [number, number, number, number]> = [
  [298, 575, 200, 560],
  [298, 610, 206, 622],
  [300, 645, 222, 682],
  [726, 575, 824, 560],
  [726, 610, 818, 622],
  [724, 645, 802, 682],
];

export function Logo({ size = 40 }: { size?: number }) {
  // Each instance needs its own clip id: several logos may share a page.
  const clip = `logo-clip-${useId().replace(/:/g, '')}`;
  return (
    <svg
      className="logo"
      width={size}
      height={size}
      viewBox="0 0 1024 1024"
      aria-hidden="true"
      focusable="false"
    >
      <defs>
        <clipPath id={clip}>
          <circle cx="512" cy="512" r="478" />
        </clipPath>
      </defs>
      <circle cx="512" cy="512" r="478" fill="var(--accent, #f28c18)" />
      <g clipPath={`url(#${clip})`}>
        <path d="M300 1024 C300 820 340 740 430 705 L594 705 C684 740 724 820 724 1024 Z" fill={INK} />
        <path d="M318 470 L286 262 L478 372 Z" fill={INK} />
        <path d="M706 470 L738 262 L546 372 Z" fill={INK} />
        <path d="M336 448 L318 310 L440 384 Z" fill="#262628" />
        <path d="M688 448 L706 310 L584 384 Z" fill="#262628" />
        <ellipse cx="512" cy="545" rx="240" ry="222" fill={INK} />
        <g stroke="#1E1E20" strokeWidth="14" strokeLinecap="round" fill="none">
          {WHISKERS.map(([x1, y1, x2, y2]) => (
            <line key={`${x1}-${y1}`} x1={x1} y1={y1} x2={x2} y2={y2} />
          ))}
        </g>
        <circle cx="428" cy="548" r="54" fill="var(--accent, #f28c18)" />
        <circle cx="596" cy="548" r="54" fill="var(--accent, #f28c18)" />
        <ellipse cx="428" cy="554" rx="22" ry="40" fill={INK} />
        <ellipse cx="596" cy="554" rx="22" ry="40" fill={INK} />
        <circle cx="410" cy="528" r="13" fill="#FFFFFF" />
        <circle cx="578" cy="528" r="13" fill="#FFFFFF" />
        <path d="M494 632 L530 632 L512 654 Z" fill="#4A4A4E" />
      </g>
    </svg>
  );
}
