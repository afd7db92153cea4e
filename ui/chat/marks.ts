/** Set once per page, when the first conversation shows its newest message; read by the load bench. */
export const NEWEST_SHOWN_MARK = 'velicor:newest-message-shown';
