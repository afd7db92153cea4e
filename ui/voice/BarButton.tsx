// A square button of the voice bar and its room card.
export function BarButton({
  label,
  pressed,
  accent,
  onClick,
  children,
  tooltip,
  innerRef,
}: {
  label: string;
  pressed?: boolean;
  accent?: boolean;
  onClick: () => void;
  children: React.ReactNode;
  tooltip?: string;
  innerRef?: React.Ref<HTMLButtonElement>;
}) {
  return (
    <button
      ref={innerRef}
      type="button"
      className={`voice-bar-btn${pressed ? ' pressed' : ''}${accent ? ' accent' : ''}`}
      title={tooltip ?? label}
      aria-label={label}
      aria-pressed={pressed === undefined ? undefined : pressed}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
