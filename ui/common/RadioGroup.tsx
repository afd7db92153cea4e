// A row of buttons where exactly one is chosen, announced as radios.
export function RadioGroup<T extends string | number>(p: {
  options: readonly T[];
  /** The chosen option; a value outside `options` leaves none chosen. */
  value: string | number;
  onChange: (v: T) => void;
  render: (v: T) => string;
  className: string;
  /** Each button's class; the chosen one also gets `on`. */
  itemClassName?: string;
  /** The group's name, either as text or as the id of a visible label. */
  label?: string;
  labelledBy?: string;
}) {
  return (
    <div className={p.className} role="radiogroup" aria-label={p.label} aria-labelledby={p.labelledBy}>
      {p.options.map((o) => (
        <button
          key={o}
          type="button"
          role="radio"
          aria-checked={o === p.value}
          className={[p.itemClassName, o === p.value ? 'on' : ''].filter(Boolean).join(' ')}
          onClick={() => p.onChange(o)}
        >
          {p.render(o)}
        </button>
      ))}
    </div>
  );
}
